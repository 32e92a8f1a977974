// quillon-board-sim: the simulated board on a pseudo-terminal. Prints the device path
// the program should open as its port, then serves until SIGINT or SIGTERM.

#include "BoardEngine.h"
#include "PtyBoardServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// Ties an option name to the field it sets through a pointer to member, so one loop in main can
// parse the options and store their values without a branch for each kind.
struct OddsOption {
    const char* name;
    double MisbehaviourOdds::*field;
    const char* what;
};

// A new row is enough to add an option: main builds the help text, the parsing and the sum check
// from this table. The last column must read on after "Probability to".
const OddsOption OddsOptions[] = {
    {"no-answer", &MisbehaviourOdds::noAnswer, "leave a request unanswered"},
    {"wrong-checksum", &MisbehaviourOdds::wrongChecksum, "spoil the checksum of a reply"},
    {"short", &MisbehaviourOdds::shortReply, "cut a reply short"},
    {"pieces", &MisbehaviourOdds::pieces, "send a reply in pieces with short gaps"},
    {"stray-before", &MisbehaviourOdds::strayBefore, "put junk bytes before a reply"},
    {"stray-after", &MisbehaviourOdds::strayAfter, "put junk bytes after a reply"},
    {"late", &MisbehaviourOdds::late, "send a reply late (see --late-ms)"},
};

// std::exit does not run the destructors of main's locals, so a caller that has already started
// the server must shut it down before calling this.
[[noreturn]] void Fail(const QString& text) {
    std::fprintf(stderr, "quillon-board-sim: %s\n", text.toLocal8Bit().constData());
    std::exit(2);
}

// Returns only a value within lo..hi; anything else ends the program through Fail. Base 0 follows
// the C prefixes, so "0x10" gives 16 and "010" gives 8, while empty text fails the conversion.
int ParseInt(const QString& text, const QString& what, int lo, int hi) {
    bool ok = false;
    const int value = text.toInt(&ok, 0);
    if (!ok || value < lo || value > hi) {
        // The user's text is filled in last, so a "%1" typed on the command line cannot be taken
        // for a place marker by a later arg().
        Fail(QStringLiteral("%1 must be a whole number from %2 to %3, not \"%4\"")
                 .arg(what)
                 .arg(lo)
                 .arg(hi)
                 .arg(text));
    }
    return value;
}

double ParseProbability(const QString& text, const QString& what) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || value < 0 || value > 1) {
        Fail(QStringLiteral("%1 must be a probability from 0 to 1, not \"%2\"").arg(what, text));
    }
    return value;
}

} // namespace

// Checks all options before anything is created, then opens the log, blocks the stop signals,
// starts the server, makes the link and prints the path. The main thread then sleeps until a stop
// signal while the server's own thread answers requests. The shutdown goes in reverse: the serving
// thread ends first, then the link goes, and the log closes last.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillon-board-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The Quillon board simulated on a pseudo-terminal. Prints the device "
                       "path to use as the port name, then serves until interrupted."));
    parser.addHelpOption();
    const QCommandLineOption speedOption(
        QStringLiteral("speed"),
        QStringLiteral("Line speed the board starts at, in bit/s (default: the rate of the "
                       "baud-rate register, 9600)."),
        QStringLiteral("baud"));
    const QCommandLineOption addressOption(QStringLiteral("address"),
                                           QStringLiteral("Network address, 0..127 (default 1)."),
                                           QStringLiteral("n"));
    const QCommandLineOption registersOption(
        QStringLiteral("registers"),
        QStringLiteral("The 14 configuration registers 240..253, comma-separated, decimal or "
                       "0x-hex (default 1,2,5,0,2,1,3,0xA0,0x86,1,10,0x11,0x22,0x33)."),
        QStringLiteral("list"));
    const QCommandLineOption seedOption(
        QStringLiteral("seed"), QStringLiteral("Seed of the signals and misbehaviour (default 1)."),
        QStringLiteral("n"));
    const QCommandLineOption delayOption(
        QStringLiteral("delay"), QStringLiteral("Delay before every reply, ms (default 0)."),
        QStringLiteral("ms"));
    const QCommandLineOption lateOption(
        QStringLiteral("late-ms"), QStringLiteral("Extra delay of a late reply, ms (default 300)."),
        QStringLiteral("ms"));
    const QCommandLineOption gapOption(
        QStringLiteral("piece-gap"),
        QStringLiteral("Longest gap between the pieces of a reply, ms (default 40)."),
        QStringLiteral("ms"));
    const QCommandLineOption linkOption(
        QStringLiteral("link"),
        QStringLiteral("Also make a symbolic link to the device at this path; removed on exit."),
        QStringLiteral("path"));
    const QCommandLineOption logOption(
        QStringLiteral("log"),
        QStringLiteral("Write one line per reply: request, good or spoiled, misbehaviour, the raw "
                       "readings and the bytes sent, in hex."),
        QStringLiteral("file"));
    const QCommandLineOption strictOption(
        QStringLiteral("strict-speed"),
        QStringLiteral("Hear only requests sent at the board's own speed (read from the "
                       "pseudo-terminal with each request), as a real line would."));
    const QCommandLineOption signalOption(
        QStringLiteral("signal"),
        QStringLiteral("Put a test signal on a channel instead of its usual shape; may be given "
                       "for several channels. SIGNAL: CHANNEL (1..8 or all) then comma-separated "
                       "cycles=F (cycles a measurement), amplitude=A, offset=O, phase=RAD, "
                       "noise=SIGMA, drift=STEP (random walk), h2..h9=DBC, all in codes, e.g. "
                       "1,cycles=0.0123,amplitude=3e6,noise=20,h3=-90."),
        QStringLiteral("signal"));
    parser.addOptions({speedOption, addressOption, registersOption, seedOption, delayOption,
                       lateOption, gapOption, linkOption, logOption, strictOption, signalOption});
    // Kept in the order of OddsOptions, because the parsing loop further down uses one index for
    // both.
    std::vector<QCommandLineOption> oddsOptions;
    for (const auto& odds : OddsOptions) {
        oddsOptions.emplace_back(
            QString::fromLatin1(odds.name),
            QStringLiteral("Probability to %1 (default 0).").arg(QString::fromLatin1(odds.what)),
            QStringLiteral("p"));
        parser.addOption(oddsOptions.back());
    }
    // Handles --help and unknown options itself by printing a message and exiting, so the code
    // below sees only options that were declared above.
    parser.process(app);

    BoardOptions options;
    if (parser.isSet(registersOption)) {
        const QStringList values = parser.value(registersOption).split(QLatin1Char(','));
        // Empty entries count as values here, so "1,,5" has three; the empty one is then refused
        // by ParseInt.
        if (values.size() != BoardRegisterCount) {
            Fail(QStringLiteral("--registers needs 14 values, got %1").arg(values.size()));
        }
        for (int k = 0; k < BoardRegisterCount; ++k) {
            // A first register above 127 is accepted and stored whole; the engine masks it when
            // asked for its address, so 200 answers as 72.
            options.registers[size_t(k)] =
                uint8_t(ParseInt(values[k].trimmed(), QStringLiteral("a register"), 0, 255));
        }
    }
    // Applied after --registers, as --speed is, so the single option wins over the same register
    // in the list whatever their order on the command line.
    if (parser.isSet(addressOption)) {
        options.registers[0] =
            uint8_t(ParseInt(parser.value(addressOption), QStringLiteral("--address"), 0, 127));
    }
    if (parser.isSet(speedOption)) {
        options.baud = ParseInt(parser.value(speedOption), QStringLiteral("--speed"), 50, 4000000);
        // A speed without a register code is still used as the starting speed. The register then
        // keeps its earlier value, and the board talks at a rate its register does not show.
        const int code = CodeForBaud(options.baud);
        if (code >= 0) {
            options.registers[1] = uint8_t(code);
        }
    }
    if (parser.isSet(seedOption)) {
        bool ok = false;
        options.seed = parser.value(seedOption).toULongLong(&ok, 0);
        if (!ok) {
            Fail(QStringLiteral("--seed must be a whole number"));
        }
    }
    if (parser.isSet(delayOption)) {
        options.responseDelayMs =
            ParseInt(parser.value(delayOption), QStringLiteral("--delay"), 0, 60000);
    }
    if (parser.isSet(lateOption)) {
        options.lateReplyMs =
            ParseInt(parser.value(lateOption), QStringLiteral("--late-ms"), 0, 60000);
    }
    if (parser.isSet(gapOption)) {
        // The lower limit is 1, not 0 as for the other delays, because the gaps are drawn from 1
        // up to this value.
        options.maxPieceGapMs =
            ParseInt(parser.value(gapOption), QStringLiteral("--piece-gap"), 1, 60000);
    }
    options.strictSpeed = parser.isSet(strictOption);
    // The option may be repeated; each use adds to the same options.testSignals, and the first
    // text that does not parse ends the program.
    for (const QString& signalText : parser.values(signalOption)) {
        const std::string error = ParseTestSignal(signalText.toStdString(), options.testSignals);
        if (!error.empty()) {
            Fail(QString::fromStdString(error));
        }
    }
    double total = 0;
    for (size_t i = 0; i < oddsOptions.size(); ++i) {
        if (parser.isSet(oddsOptions[i])) {
            const double p =
                ParseProbability(parser.value(oddsOptions[i]),
                                 QStringLiteral("--") + QLatin1String(OddsOptions[i].name));
            // Options not given keep the default probability 0 and add nothing to the total.
            options.odds.*OddsOptions[i].field = p;
            total += p;
        }
    }
    // The small allowance absorbs binary rounding: decimals such as 0.1 are not exact, so odds
    // meant to add up to 1 may come out a hair above it.
    if (total > 1.0 + 1e-9) {
        Fail(QStringLiteral("the misbehaviour probabilities add up to more than 1"));
    }
    options.keepRecord = false; // it may serve for hours; the log file is the record

    // Declared before the server and so destroyed after it: the reply observer holds the bare FILE
    // pointer, which must outlive the serving thread. With no log the pointer stays null and
    // fclose is not called.
    std::unique_ptr<FILE, int (*)(FILE*)> log(nullptr, &std::fclose);
    if (parser.isSet(logOption)) {
        // Mode "w" empties an existing file. Opening it before the server exists means a failure
        // here has nothing to shut down.
        log.reset(std::fopen(parser.value(logOption).toLocal8Bit().constData(), "w"));
        if (!log) {
            Fail(QStringLiteral("cannot create the log file \"%1\"").arg(parser.value(logOption)));
        }
    }

    // SIGINT and SIGTERM are taken by sigwait below; block them before the serving
    // thread starts so it inherits the mask and never sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A signal that comes between here and sigwait stays pending instead of killing the process,
    // so the link is still removed.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The constructor already starts the serving thread; success has to be asked for with ok().
    PtyBoardServer server(options);
    if (!server.ok()) {
        Fail(QStringLiteral("cannot create a pseudo-terminal"));
    }
    // Installed before the path is printed, so a program that waits for the path has its first
    // reply logged too.
    if (log) {
        FILE* file = log.get();
        server.withEngine([file](BoardEngine& engine) {
            engine.setReplyObserver([file](const ReplyRecord& record) {
                std::fprintf(file, "%s\n", ReplyLogLine(record).c_str());
                // Flushed line by line, so the log can be followed live and keeps its finished
                // lines if the process is killed.
                std::fflush(file);
            });
            return 0;
        });
    }

    QByteArray linkPath;
    if (parser.isSet(linkOption)) {
        linkPath = parser.value(linkOption).toLocal8Bit();
        // symlink does not replace an existing file but fails, so the unlink at the end removes
        // only a link made here.
        if (::symlink(server.slavePath().c_str(), linkPath.constData()) != 0) {
            // Fail would leave the server's destructor unrun, so the thread is joined here before
            // the process exits.
            server.hangUp();
            Fail(QStringLiteral("cannot make the link \"%1\"").arg(parser.value(linkOption)));
        }
    }

    // Printed once the link exists, so a script that waits for this line can use either path. The
    // flush matters when stdout is a pipe: it is then fully buffered, and the reader would wait
    // while this process sleeps in sigwait.
    std::printf("%s\n", server.slavePath().c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);

    // Joins the serving thread, so no reply is being logged when the log closes on return. The
    // server's destructor calls this again, which then finds nothing left to do.
    server.hangUp();
    if (!linkPath.isEmpty()) {
        ::unlink(linkPath.constData());
    }
    return 0;
}
