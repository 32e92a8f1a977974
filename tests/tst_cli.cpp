// quillon-cli as a bench script runs it: the real binary, started as a child process,
// against the simulated board on a real pseudo-terminal. Its exit status, what it printed,
// what the board heard and the files it left are checked against the board's own record of
// its replies, decoded here by a small reference of the test's own, and its figures against
// the textbook two-pass statistics of those values.

#include "ChannelStatistics.h"
#include "DataFile.h"
#include "MainWindowFixture.h"
#include "PrivilegedRows.h"
#include "PtyBoard.h"
#include "PtyPair.h"
#include "QuillonTestMain.h"
#include "StatisticsReference.h"
#include "StatisticsWindow.h"
#include "UQuillon.h"
#include "Ucrc.h"
#include "Uperemen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <QSerialPort>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// BoardAt gives the speed to the board and LineArgs gives this one to the tool, so a test that
// uses LineArgs must create its board at Baud.
constexpr int Baud = 115200;

// A board at `baud`, the rest as the simulated board's defaults.
PtyBoardOptions BoardAt(int baud) {
    PtyBoardOptions options;
    options.baud = baud;
    return options;
}

// A code of -1 stands for a run with no exit status of its own: the tool did not start, did not
// finish in time or was ended by a signal. An exit status is not negative, so a check for 0, 1 or
// 2 cannot pass by mistake.
struct CliRun {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// QUILLON_CLI_PATH has to be a string literal set by the build, since QStringLiteral takes nothing
// else. The caller keeps ownership of the child.
QProcess* Start(QProcess& child, const QStringList& args) {
    child.start(QStringLiteral(QUILLON_CLI_PATH), args);
    return &child;
}

// Runs the tool, or `wrapper` with the tool's path and args after its own (another user).
CliRun Run(const QStringList& args, int timeoutMs = 60000, const QStringList& wrapper = {}) {
    QProcess child;
    if (wrapper.isEmpty()) {
        Start(child, args);
    } else {
        // The first item of the wrapper is the program to start and the rest are its own
        // arguments; the tool's path and arguments follow. With setpriv this gives: setpriv
        // --reuid=65534 ... <tool> config read.
        child.start(wrapper.front(), wrapper.mid(1) << QStringLiteral(QUILLON_CLI_PATH) << args);
    }
    CliRun run;
    // The wait also fails when the program could not be started. The second wait, after the kill,
    // lets the child be reaped before its QProcess goes out of scope; what it had printed is
    // dropped.
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished();
        return run;
    }
    // After a crash exitCode() means nothing, so the status is taken from a normal exit alone.
    run.code = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.out = child.readAllStandardOutput();
    run.err = child.readAllStandardError();
    return run;
}

QStringList LineArgs(const PtyBoard& board, int address = 1) {
    return {QStringLiteral("--port"),    board.path(),
            QStringLiteral("--baud"),    QString::number(Baud),
            QStringLiteral("--address"), QString::number(address)};
}

// A file that cannot be opened reads as empty bytes, so a missing file shows up as a failed
// comparison with the rows expected in it.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file is closed, and so flushed, when the function returns; a child started next finds the
// whole content.
bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The reading of channel `c` in a reply's data: its three bytes, least significant first,
// less the 0x800000 bias, shifted right by `shift` bits (arithmetically).
int32_t ReferenceReading(const std::array<uint8_t, 24>& data, int c, int shift) {
    // Bytes 01 00 80 make 0x800001, less the bias 1. Bytes 00 00 00 give the lowest reading,
    // -8388608, which a shift of 3 turns into -1048576. The bias goes first, so the shift works on
    // a signed number and rounds down: -5 shifted by 1 is -3.
    const size_t at = size_t(c) * 3;
    const int32_t raw =
        int32_t(data[at]) | int32_t(data[at + 1]) << 8 | int32_t(data[at + 2]) << 16;
    return (raw - 0x800000) >> shift;
}

// The data file of the board's good replies as stored rows: the row number in 10 columns,
// each channel's reading in 12, CR LF.
QByteArray FileOf(const std::vector<std::array<uint8_t, 24>>& replies, int shift) {
    // A row takes 10 + 8 * 12 + 2 = 108 bytes, the row length by which the tests below divide file
    // sizes. The rows are numbered from 0 in the order of the replies.
    QByteArray bytes;
    for (size_t row = 0; row < replies.size(); ++row) {
        bytes += QByteArray::number(qlonglong(row)).rightJustified(10, ' ');
        for (int c = 0; c < 8; ++c) {
            bytes += QByteArray::number(ReferenceReading(replies[row], c, shift))
                         .rightJustified(12, ' ');
        }
        bytes += "\r\n";
    }
    return bytes;
}

// What went to the board that changes it: any write frame (bit 7 of the address clear).
int WritesHeard(const PtyBoard& board) {
    // An empty request is passed over before its first byte is looked at. Frames are counted and
    // not registers, so two writes of one register count as two.
    int writes = 0;
    for (const std::vector<uint8_t>& request : board.requests()) {
        writes += !request.empty() && (request[0] & 0x80) == 0 ? 1 : 0;
    }
    return writes;
}

// One line on the standard error, not empty.
bool OneErrorLine(const QByteArray& err) {
    // Exactly one line feed, and that at the end, rules out both a second message and a line left
    // open.
    return err.startsWith("quillon-cli: ") && err.count('\n') == 1 && err.endsWith('\n');
}

} // namespace

// Each test sets up its own pseudo-terminal and, where it needs files, its own temporary folder,
// so the tests share no state. In the statuses checked below 0 is success, 1 a check or a limit
// that was not met, and 2 an error that kept the command from doing its work.
class TestCli : public QObject {
    Q_OBJECT

private slots:
    void configReadWriteCheck() {
        PtyBoard board(BoardAt(Baud));
        QVERIFY(board.ok());
        QTemporaryDir dir;
        const QString saved = dir.filePath(QStringLiteral("saved.json"));

        const CliRun read = Run(QStringList{QStringLiteral("config"), QStringLiteral("read")}
                                << LineArgs(board) << QStringLiteral("--json"));
        QCOMPARE(read.code, 0);
        // Broken JSON gives an empty array here, which the size check that follows turns into a
        // failure.
        const QJsonArray registers =
            QJsonDocument::fromJson(read.out).object().value(QStringLiteral("registers")).toArray();
        QCOMPARE(registers.size(), 14);
        // A copy of the registers before any write. Its index is the register number less 240, so
        // gain, register 243, is at 3 and user1, register 251, at 11. The later write gives
        // filtering the value this copy holds.
        const auto before = board.registers();
        for (int k = 0; k < 14; ++k) {
            const QJsonObject entry = registers[k].toObject();
            QCOMPARE(entry.value(QStringLiteral("register")).toInt(), 240 + k);
            QCOMPARE(entry.value(QStringLiteral("value")).toInt(), int(before[size_t(k)]));
        }
        // The output of the read is saved byte for byte: what --json prints must be what --expect
        // takes.
        QVERIFY(WriteAll(saved, read.out));

        const QStringList check = QStringList{QStringLiteral("config"), QStringLiteral("check")}
                                  << LineArgs(board) << QStringLiteral("--expect") << saved;
        QCOMPARE(Run(check).code, 0);
        // Covers the read and the check before it: neither may send a write frame.
        QCOMPARE(WritesHeard(board), 0);

        // Changed registers written as "Запомнить" writes them, then the closing command.
        const CliRun write = Run(QStringList{QStringLiteral("config"), QStringLiteral("write")}
                                 << LineArgs(board) << QStringLiteral("gain=5")
                                 << QStringLiteral("user1=77") << QStringLiteral("stability=200000")
                                 << QStringLiteral("filtering=%1").arg(before[6]));
        QCOMPARE(write.code, 0);
        const auto after = board.registers();
        QCOMPARE(int(after[3]), 5);
        QCOMPARE(int(after[11]), 77);
        // Stability is one value over three registers, lowest byte first: 200000 is 64 + 13 * 256
        // + 3 * 65536, so 247, 248 and 249 hold 64, 13 and 3.
        QCOMPARE(int(after[7]) | int(after[8]) << 8 | int(after[9]) << 16, 200000);
        const std::vector<std::vector<uint8_t>> requests = board.requests();
        // Keeps the register numbers of the write frames in the order they were heard. The reads
        // made earlier in the test are on the board's record as well and are left out.
        std::vector<int> written;
        for (const std::vector<uint8_t>& request : requests) {
            if ((request[0] & 0x80) == 0) {
                written.push_back(request[1]);
            }
        }
        // The unchanged filtering register is not written; user bytes first, closing last.
        QCOMPARE(written, (std::vector<int>{251, 243, 247, 248, 249, 255}));
        // Byte 2 of a write frame is the value, so the closing command to register 255 carried a 2
        // and nothing was sent after it.
        QCOMPARE(int(requests.back()[2]), 2);

        // The saved set still holds the values from before the write, so the same check must now
        // name the changed registers and end with 1, not with the 2 of a failed command.
        const CliRun differs = Run(check);
        QCOMPARE(differs.code, 1);
        QVERIFY2(differs.out.contains("243 gain"), differs.out.constData());
        QVERIFY2(differs.out.contains("251 user1"), differs.out.constData());
        QVERIFY(OneErrorLine(differs.err));

        // A new address: the board answers there, and a saved read of it checks out.
        QCOMPARE(Run(QStringList{QStringLiteral("config"), QStringLiteral("write")}
                     << LineArgs(board) << QStringLiteral("address=7"))
                     .code,
                 0);
        QCOMPARE(int(board.registers()[0]), 7);
        // From here the board is asked at address 7; LineArgs uses 1 when it is given none.
        const CliRun reread = Run(QStringList{QStringLiteral("config"), QStringLiteral("read")}
                                  << LineArgs(board, 7) << QStringLiteral("--json"));
        QCOMPARE(reread.code, 0);
        // Overwrites the first saved set, which holds the old address and the old gain.
        QVERIFY(WriteAll(saved, reread.out));
        QCOMPARE(Run(QStringList{QStringLiteral("config"), QStringLiteral("check")}
                     << LineArgs(board, 7) << QStringLiteral("--expect") << saved)
                     .code,
                 0);
    }

    void badArgumentsWriteNothing_data() {
        QTest::addColumn<QStringList>("args");
        // The table is filled before the test has a board, so the port's path is not known yet;
        // the test puts it in place of this mark.
        const QString port = QStringLiteral("%PORT%");
        const QStringList write = {QStringLiteral("config"), QStringLiteral("write"),
                                   QStringLiteral("--port"), port};
        const QStringList acquire = {QStringLiteral("acquire"), QStringLiteral("--port"), port,
                                     QStringLiteral("--rate"), QStringLiteral("50")};
        QTest::newRow("unknown register") << (write + QStringList{QStringLiteral("gian=1")});
        QTest::newRow("gain above its range") << (write + QStringList{QStringLiteral("gain=8")});
        QTest::newRow("address 0") << (write + QStringList{QStringLiteral("address=0")});
        QTest::newRow("not a byte") << (write + QStringList{QStringLiteral("user1=256")});
        // All the assignments must be looked at before the first frame goes out: user1=5 is good
        // in itself, but it must not be written when user2=x is refused.
        QTest::newRow("one good, one bad")
            << (write + QStringList{QStringLiteral("user1=5"), QStringLiteral("user2=x")});
        QTest::newRow("no such port") << QStringList{
            QStringLiteral("config"), QStringLiteral("write"), QStringLiteral("--port"),
            QStringLiteral("/dev/quillon-no-such-port"), QStringLiteral("user1=5")};
        // The output file has to be opened before the first poll. The test expects that the board
        // has heard nothing when the file cannot be made.
        QTest::newRow("unwritable output file")
            << (acquire + QStringList{QStringLiteral("--count"), QStringLiteral("5"),
                                      QStringLiteral("--out"),
                                      QStringLiteral("/nonexistent-quillon-dir/run.quil")});
        QTest::newRow("rate above 50") << QStringList{
            QStringLiteral("acquire"), QStringLiteral("--port"), port,
            QStringLiteral("--rate"),  QStringLiteral("51"),     QStringLiteral("--count"),
            QStringLiteral("5")};
        QTest::newRow("count and seconds")
            << (acquire + QStringList{QStringLiteral("--count"), QStringLiteral("5"),
                                      QStringLiteral("--seconds"), QStringLiteral("1")});
        QTest::newRow("unknown option")
            << (acquire + QStringList{QStringLiteral("--count"), QStringLiteral("5"),
                                      QStringLiteral("--max-noize"), QStringLiteral("3")});
        QTest::newRow("speed not in the list")
            << (write + QStringList{QStringLiteral("--baud"), QStringLiteral("14400"),
                                    QStringLiteral("user1=5")});
        QTest::newRow("expected set missing") << QStringList{
            QStringLiteral("config"),   QStringLiteral("check"),
            QStringLiteral("--port"),   port,
            QStringLiteral("--expect"), QStringLiteral("/nonexistent-quillon-dir/set.json")};
        // A longer word that begins like a command is not taken for that command.
        QTest::newRow("unknown command") << QStringList{QStringLiteral("configure")};
        QTest::newRow("register named twice")
            << (write + QStringList{QStringLiteral("gain=3"), QStringLiteral("gain=4")});
        // 0xFB is 251, the number of user1, so one register is named in two ways. Duplicates have
        // to be found by register number and not by the text of the argument.
        QTest::newRow("register named twice, by key and by number")
            << (write + QStringList{QStringLiteral("user1=3"), QStringLiteral("0xFB=4")});
        // Stability covers registers 247 to 249, so a byte of it named as well would give one
        // register two values. This row and the next try both orders.
        QTest::newRow("stability and one of its bytes")
            << (write +
                QStringList{QStringLiteral("stability=5"), QStringLiteral("stability_low=7")});
        QTest::newRow("a byte of stability, then stability")
            << (write +
                QStringList{QStringLiteral("stability_high=1"), QStringLiteral("stability=5")});
    }
    void badArgumentsWriteNothing() {
        QFETCH(QStringList, args);
        PtyBoard board(BoardAt(9600));
        QVERIFY(board.ok());
        // Replaces the mark wherever it stands in the list; rows that name a path of their own are
        // left as they are.
        args.replaceInStrings(QStringLiteral("%PORT%"), board.path());
        const CliRun run = Run(args);
        QCOMPARE(run.code, 2);
        QVERIFY2(OneErrorLine(run.err), run.err.constData());
        QVERIFY(run.out.isEmpty());
        // Stricter than counting writes: the board must not have heard even a read.
        QVERIFY(board.requests().empty());
        // The tool must not make the missing folder in order to write its file there.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/nonexistent-quillon-dir")));
    }

    // The file holds the board's good replies, decoded by the test's own reference, and the
    // figures are the two-pass statistics of those readings.
    void acquireMatchesProgram() {
        PtyBoardOptions options = BoardAt(Baud);
        // The fixed seed is what makes the board's mix of bad checksums, split replies and stray
        // bytes repeatable.
        options.seed = 4242;
        options.odds.wrongChecksum = 0.05;
        options.odds.pieces = 0.05;
        options.odds.strayBefore = 0.03;
        options.odds.strayAfter = 0.03;
        PtyBoard board(options);
        QVERIFY(board.ok());
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("run.quil"));
        constexpr int Rows = 120;
        constexpr int Shift = 3;
        const CliRun run =
            Run(QStringList{QStringLiteral("acquire")}
                << LineArgs(board) << QStringLiteral("--rate") << QStringLiteral("50")
                << QStringLiteral("--count") << QString::number(Rows) << QStringLiteral("--shift")
                << QString::number(Shift) << QStringLiteral("--sleep") << QStringLiteral("1")
                << QStringLiteral("--out") << out << QStringLiteral("--json"));
        QVERIFY2(run.code == 0, run.err.constData());
        const auto good = board.goodMeasurements();
        // The count asked for is of good rows. A reply with a wrong checksum gives no row, so the
        // tool has to go on polling until 120 good ones are in.
        QCOMPARE(int(good.size()), Rows);
        // Makes sure the run did meet spoilt replies; on a clean line the comparison below would
        // say nothing about how they are handled.
        QVERIFY(board.misbehaviourCount(Misbehaviour::WrongChecksum) +
                    board.misbehaviourCount(Misbehaviour::StrayBefore) >
                0);

        const QByteArray bytes = ReadAll(out);
        QCOMPARE(bytes, FileOf(good, Shift));
        PointColumns loaded;
        // The file must be readable by the program's own loader too, with as many points as rows.
        QCOMPARE(ReadDataFileSorted(out, loaded, 0), FileResult::Done);
        QCOMPARE(int(loaded.size()), Rows);

        const QJsonObject json = QJsonDocument::fromJson(run.out).object();
        QCOMPARE(json.value(QStringLiteral("rows")).toInt(), Rows);
        // No limits were given, so there is nothing the run could fail and it counts as passed.
        QVERIFY(json.value(QStringLiteral("passed")).toBool());
        const QJsonArray channels = json.value(QStringLiteral("channels")).toArray();
        QCOMPARE(channels.size(), 8);
        // The full scale of a 24-bit reading shifted by 3 bits: 2 to the power 21, or 2097152
        // steps.
        const double full = std::pow(2.0, 24 - Shift);
        for (int c = 0; c < 8; ++c) {
            std::vector<int32_t> samples;
            for (const auto& reply : good) {
                samples.push_back(ReferenceReading(reply, c, Shift));
            }
            const Reference expected = TwoPass(samples);
            const QJsonObject channel = channels[c].toObject();
            // A relative tolerance with a floor: the tool and the reference may add the numbers up
            // in different ways, so mean and deviation can differ in their last digits.
            auto near = [](double got, double want) {
                return std::fabs(got - want) <= 1e-9 * std::max(1.0, std::fabs(want));
            };
            const QString name = QStringLiteral("channel %1").arg(c + 1);
            QCOMPARE(channel.value(QStringLiteral("count")).toInteger(), expected.count);
            QCOMPARE(channel.value(QStringLiteral("min")).toDouble(), expected.min);
            QCOMPARE(channel.value(QStringLiteral("max")).toDouble(), expected.max);
            QVERIFY2(near(channel.value(QStringLiteral("mean")).toDouble(), expected.mean),
                     qPrintable(name));
            QVERIFY2(near(channel.value(QStringLiteral("std")).toDouble(), expected.sko),
                     qPrintable(name));
            // log2 of the full scale over the deviation and over the range.
            QVERIFY(expected.sko > 0 && expected.max > expected.min);
            // With the full scale of 2097152 a deviation of 2 gives log2(1048576) = 20 effective
            // bits, and a range of 16 gives 17 noise-free bits. The check before this one keeps
            // zero out of both divisions.
            QVERIFY2(near(channel.value(QStringLiteral("effective_bits")).toDouble(),
                          std::log2(full / expected.sko)),
                     qPrintable(name));
            QVERIFY2(near(channel.value(QStringLiteral("noise_free_bits")).toDouble(),
                          std::log2(full / (expected.max - expected.min))),
                     qPrintable(name));
        }
    }

    // The same run taken by the program and by the tool: two simulated boards that answer
    // alike (one seed, a clean line), the program's main window acquiring from one and the
    // tool from the other. The tool's file holds the rows the program stored, and its
    // figures are those the statistics window shows for the run.
    void theProgramAndTheToolAgree() {
        PtyBoardOptions options = BoardAt(Baud);
        options.seed = 777;
        // The same options, and so the same seed, make both boards give the same reply to the same
        // poll number; this is what lets two separate runs be compared byte for byte.
        PtyBoard forProgram(options);
        PtyBoard forTool(options);
        QVERIFY(forProgram.ok() && forTool.ok());
        constexpr int Shift = 2;

        std::unique_ptr<TFormQuillon> form = OpenMainWindow();
        PollFast(*form);
        UsePort(*form, forProgram.path());
        form->CSpinEditPorazryadniySdvig->SetValue(Shift);
        form->BitBtnPuskStop->click();
        QTRY_VERIFY_WITH_TIMEOUT(KolDataGraph.load() >= 60, 30000);
        // The same button starts and stops the run. A reply may still be on its way after the
        // click, so the number of rows is read only once the window is idle.
        form->BitBtnPuskStop->click();
        QVERIFY(WaitIdle(*form, 10000));
        QVERIFY(!IsRunning(*form));
        const int rows = KolDataGraph.load();
        // -1 says that no stored row differs from the board's record. The program's side is
        // checked first, so that a later mismatch points at the tool.
        QCOMPARE(FirstStoreDifference(forProgram.goodMeasurements(), rows, Shift), -1);
        QTRY_COMPARE_WITH_TIMEOUT(form->Series(1).Count(), rows, 5000);
        form->NStatistics->trigger();
        auto* statistics = form->findChild<StatisticsWindow*>();
        QVERIFY(statistics != nullptr);
        // Waits until the window shows figures for all the rows, not for a part of them.
        QTRY_COMPARE(statistics->Figures()[0].count, int64_t(rows));
        // The figures and the rows are copied out while the window is open; the comparison with
        // the tool comes after it has been closed.
        const std::array<ChannelFigures, 8> shown = statistics->Figures();
        QByteArray stored;
        // Rebuilds the rows as the program itself would write them, with its own line writer over
        // its own store, and not with FileOf.
        for (int32_t row = 0; row < rows; ++row) {
            AppendDataFileLine(stored, StoreRowFields(row));
        }
        QVERIFY(CloseMainWindow(form, 10000));

        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("tool.quil"));
        const CliRun run =
            Run(QStringList{QStringLiteral("acquire")}
                << LineArgs(forTool) << QStringLiteral("--rate") << QStringLiteral("50")
                << QStringLiteral("--count") << QString::number(rows) << QStringLiteral("--shift")
                << QString::number(Shift) << QStringLiteral("--out") << out
                << QStringLiteral("--json"));
        QVERIFY2(run.code == 0, run.err.constData());
        QCOMPARE(ReadAll(out), stored);
        const QJsonArray channels =
            QJsonDocument::fromJson(run.out).object().value(QStringLiteral("channels")).toArray();
        QCOMPARE(channels.size(), 8);
        for (int c = 0; c < 8; ++c) {
            const QJsonObject channel = channels[c].toObject();
            QCOMPARE(channel.value(QStringLiteral("count")).toInteger(), shown[size_t(c)].count);
            // QCOMPARE lets doubles differ by about one part in 1e12, so the JSON has to carry the
            // numbers nearly in full; six digits would not do.
            QCOMPARE(channel.value(QStringLiteral("mean")).toDouble(), shown[size_t(c)].mean);
            QCOMPARE(channel.value(QStringLiteral("std")).toDouble(), shown[size_t(c)].sko);
            QCOMPARE(channel.value(QStringLiteral("min")).toDouble(), shown[size_t(c)].min);
            QCOMPARE(channel.value(QStringLiteral("max")).toDouble(), shown[size_t(c)].max);
        }
    }

    void limitsSetTheExitStatus_data() {
        QTest::addColumn<QStringList>("limits");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("failedChannels"); // one error line each
        QTest::newRow("noise within a loose limit")
            << QStringList{QStringLiteral("--max-noise"), QStringLiteral("1e9")} << 0 << 0;
        // Eight failures are expected: the simulated readings vary on all channels, so no
        // deviation is as low as 0.
        QTest::newRow("any noise above 0")
            << QStringList{QStringLiteral("--max-noise"), QStringLiteral("0")} << 1 << 8;
        // Without a shift the full scale is 2 to the power 24, so 24 effective bits would need a
        // deviation of no more than 1.
        QTest::newRow("24 effective bits")
            << QStringList{QStringLiteral("--min-effective-bits"), QStringLiteral("24")} << 1 << 8;
        QTest::newRow("1 effective bit")
            << QStringList{QStringLiteral("--min-effective-bits"), QStringLiteral("1")} << 0 << 0;
        // The limit is put on one channel alone. The others vary as well, but they must not add a
        // line or count towards the status.
        QTest::newRow("no range on channel 3")
            << QStringList{QStringLiteral("--max-range"), QStringLiteral("0"),
                           QStringLiteral("--channels"), QStringLiteral("3")}
            << 1 << 1;
        QTest::newRow("two loose limits")
            << QStringList{QStringLiteral("--min-noise-free-bits"), QStringLiteral("0.5"),
                           QStringLiteral("--max-range"), QStringLiteral("1e9")}
            << 0 << 0;
    }
    void limitsSetTheExitStatus() {
        QFETCH(QStringList, limits);
        QFETCH(int, code);
        QFETCH(int, failedChannels);
        PtyBoard board(BoardAt(Baud));
        QVERIFY(board.ok());
        const CliRun run =
            Run(QStringList{QStringLiteral("acquire")}
                << LineArgs(board) << QStringLiteral("--rate") << QStringLiteral("50")
                << QStringLiteral("--count") << QStringLiteral("20") << QStringLiteral("--sleep")
                << QStringLiteral("1") << limits);
        QCOMPARE(run.code, code);
        if (code == 1) {
            // Trimming takes off the last line feed; without it the split would give an empty item
            // at the end and one line too many.
            const QList<QByteArray> lines = run.err.trimmed().split('\n');
            QCOMPARE(lines.size(), failedChannels);
            for (const QByteArray& line : lines) {
                QVERIFY2(line.startsWith("quillon-cli: канал "), line.constData());
            }
        } else {
            // A run within its limits prints nothing on the standard error.
            QVERIFY2(run.err.isEmpty(), run.err.constData());
        }
    }

    void silentBoardEndsWithStatus2() {
        PtyBoard board(BoardAt(Baud));
        QVERIFY(board.ok());
        board.setSilentAfterReplies(10);
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("run.quil"));
        QElapsedTimer clock;
        clock.start();
        const CliRun run = Run(QStringList{QStringLiteral("acquire")}
                               << LineArgs(board) << QStringLiteral("--rate")
                               << QStringLiteral("50") << QStringLiteral("--seconds")
                               << QStringLiteral("120") << QStringLiteral("--timeout")
                               << QStringLiteral("1") << QStringLiteral("--out") << out);
        QCOMPARE(run.code, 2);
        // The run was asked to last 120 seconds with a timeout of 1, so an end within 30 can only
        // come from the silence.
        QVERIFY2(clock.elapsed() < 30000, "the timeout ended the run, not its time");
        QVERIFY2(OneErrorLine(run.err) && run.err.contains("не отвечает"), run.err.constData());
        // The rows that came before the silence are in the file, whole.
        QCOMPARE(ReadAll(out), FileOf(board.goodMeasurements(), 0));
        // Fixes the number of rows too; the comparison before it would also hold if fewer replies
        // had come.
        QCOMPARE(board.goodMeasurements().size(), size_t(10));

        // The board stays silent, so reading the settings must give up as well and not wait for
        // ever.
        const CliRun read =
            Run(QStringList{QStringLiteral("config"), QStringLiteral("read")} << LineArgs(board));
        QCOMPARE(read.code, 2);
        QVERIFY2(OneErrorLine(read.err), read.err.constData());
    }

    void interruptLeavesCompleteFile() {
        PtyBoard board(BoardAt(Baud));
        QVERIFY(board.ok());
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("run.quil"));
        // The child is driven by hand because Run returns only after the tool has ended, and here
        // it has to be interrupted in the middle of its work.
        QProcess child;
        Start(child, QStringList{QStringLiteral("acquire")}
                         << LineArgs(board) << QStringLiteral("--rate") << QStringLiteral("50")
                         << QStringLiteral("--seconds") << QStringLiteral("120")
                         << QStringLiteral("--out") << out);
        QVERIFY(child.waitForStarted(10000));
        QElapsedTimer clock;
        clock.start();
        // Waits for 30 rows, 3240 bytes, so that the interrupt comes in the middle of a run. A new
        // QFileInfo is made at each turn because an existing one may go on giving the size it has
        // remembered.
        while (QFileInfo(out).size() < 30 * 108 && clock.elapsed() < 30000) {
            QTest::qWait(20);
        }
        QVERIFY(QFileInfo(out).size() >= 30 * 108);
        QCOMPARE(::kill(pid_t(child.processId()), SIGINT), 0);
        QVERIFY(child.waitForFinished(15000));
        // A normal exit shows that the tool caught the signal and closed down by itself; a process
        // ended by SIGINT is reported as crashed.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 2);
        QVERIFY(child.readAllStandardError().contains("прерван"));
        const QByteArray bytes = ReadAll(out);
        QCOMPARE(bytes.size() % 108, 0);
        // Nothing may be lost at the end: a good reply on the board's record must be in the file,
        // the last one included.
        QCOMPARE(bytes, FileOf(board.goodMeasurements(), 0));
    }

    // Rows reach the file while the run goes on, not at its end nor in batches: the board
    // falls silent after a few replies and the tool keeps polling it, so every row the file
    // will ever get has come, and the file must hold each of them while the tool still runs.
    void rowsReachTheFileWhileTheRunGoesOn_data() {
        QTest::addColumn<int>("replies");
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("the first row") << 1 << QStringList{};
        QTest::newRow("seven rows, fewer than a batch")
            << 7 << QStringList{QStringLiteral("--sleep"), QStringLiteral("1")};
        QTest::newRow("seven rows at 2 polls/s")
            << 7 << QStringList{QStringLiteral("--rate"), QStringLiteral("2")};
    }
    void rowsReachTheFileWhileTheRunGoesOn() {
        QFETCH(int, replies);
        QFETCH(QStringList, extra);
        PtyBoard board(BoardAt(Baud));
        QVERIFY(board.ok());
        board.setSilentAfterReplies(replies);
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("run.quil"));
        QStringList args = QStringList{QStringLiteral("acquire")}
                           << LineArgs(board) << QStringLiteral("--seconds")
                           << QStringLiteral("600") << QStringLiteral("--timeout")
                           << QStringLiteral("300") << QStringLiteral("--out") << out;
        // A row of the table may bring its own rate; adding the usual one as well would give the
        // option twice.
        if (!extra.contains(QStringLiteral("--rate"))) {
            args << QStringLiteral("--rate") << QStringLiteral("50");
        }
        QProcess child;
        Start(child, args + extra);
        QVERIFY(child.waitForStarted(10000));
        // A failed check leaves the function at once, and the tool could otherwise go on polling
        // for its 300 seconds. When the test gets to its end the child has already finished and
        // the guard finds nothing to stop.
        const auto end = qScopeGuard([&child] {
            child.kill();
            child.waitForFinished(15000);
        });
        const qint64 whole = qint64(replies) * 108;
        // Waits for the full size, 756 bytes for seven rows. A tool that held rows back would not
        // get there, since no more replies come to push them out.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(out).size() >= whole, 60000);
        // Still polling the silent board: nothing ended the run that could have flushed it.
        QCOMPARE(child.state(), QProcess::Running);
        QCOMPARE(board.goodMeasurements().size(), size_t(replies));
        // Read while the tool is still running. The same comparison is made again after the
        // interrupt, to show that closing down neither adds nor loses a row.
        QCOMPARE(ReadAll(out), FileOf(board.goodMeasurements(), 0));

        QCOMPARE(::kill(pid_t(child.processId()), SIGINT), 0);
        QVERIFY(child.waitForFinished(15000));
        QCOMPARE(child.exitCode(), 2);
        QCOMPARE(ReadAll(out), FileOf(board.goodMeasurements(), 0));
    }

    // What `config check --expect` is given that is no saved configuration: refused with one
    // line before the board is asked, and without waiting on a pipe or a device that never
    // ends.
    void hostileExpectedFileRefused_data() {
        // A kind that begins with a slash is itself the path to use; the others name a file that
        // the test makes in its temporary folder.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("mentions");
        QTest::newRow("a named pipe") << "fifo" << QByteArray("не обычный файл");
        QTest::newRow("an endless device") << "/dev/zero" << QByteArray("не обычный файл");
        QTest::newRow("a random device") << "/dev/urandom" << QByteArray("не обычный файл");
        QTest::newRow("a folder") << "folder" << QByteArray("не обычный файл");
        // Two megabytes are twice the limit of 1024 KB that the message has to name. The JSON at
        // its start is valid, so the size alone can be the reason to refuse it.
        QTest::newRow("a file of 2 MB") << "large" << QByteArray("1024 КБ");
        QTest::newRow("gain out of its range") << "gain 9" << QByteArray("вне диапазона");
        QTest::newRow("address 0") << "address 0" << QByteArray("вне диапазона");
        // The key gain belongs to register 243 while the entry says 244. Either one alone would be
        // accepted, so the two have to be compared with each other.
        QTest::newRow("key and register disagree")
            << "key 243, register 244" << QByteArray("регистр 243, а не 244");
    }
    void hostileExpectedFileRefused() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, mentions);
        PtyBoard board(BoardAt(Baud));
        QVERIFY(board.ok());
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("set.json"));
        const auto document = [](const char* entries) {
            return QByteArray(R"({"registers":[)") + entries + "]}";
        };
        if (kind.startsWith(QLatin1Char('/'))) {
            path = kind;
        } else if (kind == QLatin1String("fifo")) {
            // Nobody opens the pipe for writing, so a plain open for reading would block without
            // end.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("large")) {
            // A valid document padded out with white space.
            QVERIFY(
                WriteAll(path, document(R"({"key":"gain","value":1})") + QByteArray(2 << 20, ' ')));
        } else if (kind == QLatin1String("gain 9")) {
            QVERIFY(WriteAll(path, document(R"({"key":"gain","value":9})")));
        } else if (kind == QLatin1String("address 0")) {
            QVERIFY(WriteAll(path, document(R"({"register":240,"key":"address","value":0})")));
        } else {
            QVERIFY(WriteAll(path, document(R"({"register":244,"key":"gain","value":1})")));
        }
        // If the tool did wait on the pipe or read the device without end, Run would stop it after
        // 30 seconds and the code would be -1.
        const CliRun run = Run(QStringList{QStringLiteral("config"), QStringLiteral("check")}
                                   << LineArgs(board) << QStringLiteral("--expect") << path,
                               30000);
        QCOMPARE(run.code, 2);
        QVERIFY2(OneErrorLine(run.err) && run.err.contains(mentions), run.err.constData());
        QVERIFY(run.out.isEmpty());
        QVERIFY(board.requests().empty());
    }

    // A disk that fills during a run: the file ends with the last whole row, the message says
    // how many rows it holds, and the figures are of exactly those rows.
    void fullDiskKeepsWholeRowsAndTheirFigures() {
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString disk = base.filePath(QStringLiteral("disk"));
        // Four pages: about 150 rows, three seconds at 50 polls a second.
        QString why;
        // 16 KB hold 151 whole rows, 16308 bytes, and 76 bytes more. The disk therefore fills in
        // the middle of a row, and the part already written has to be taken off again.
        if (!MountSmallDisk(disk, "size=16k,mode=0755", &why)) {
            SKIP_ROW_OR_FAIL(why);
        }
        // Declared after the temporary folder, so it runs before the folder is removed; a folder
        // with a disk still mounted in it could not be deleted. MNT_DETACH lets the unmount go
        // through even if something on the disk is still open.
        const auto unmount =
            qScopeGuard([&disk] { ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH); });
        PtyBoard board(BoardAt(Baud));
        QVERIFY(board.ok());
        const QString out = QDir(disk).filePath(QStringLiteral("run.quil"));
        const CliRun run = Run(
            QStringList{QStringLiteral("acquire")}
            << LineArgs(board) << QStringLiteral("--rate") << QStringLiteral("50")
            << QStringLiteral("--seconds") << QStringLiteral("120") << QStringLiteral("--sleep")
            << QStringLiteral("1") << QStringLiteral("--out") << out << QStringLiteral("--json"));
        QCOMPARE(run.code, 2);
        const QByteArray bytes = ReadAll(out);
        // An empty file would pass the division below, since 0 is a multiple of 108.
        QVERIFY(bytes.size() > 0);
        QCOMPARE(bytes.size() % 108, 0);
        const int rows = int(bytes.size() / 108);
        QVERIFY2(
            OneErrorLine(run.err) &&
                run.err.contains(QStringLiteral("диск заполнен после %1 строк").arg(rows).toUtf8()),
            run.err.constData());
        std::vector<std::array<uint8_t, 24>> good = board.goodMeasurements();
        QVERIFY(int(good.size()) > rows); // rows were taken that the disk could not hold
        // The rows that found no room are dropped from the board's record, so that the file and
        // the figures are compared with the stored rows alone.
        good.resize(size_t(rows));
        QCOMPARE(bytes, FileOf(good, 0));
        const QJsonObject json = QJsonDocument::fromJson(run.out).object();
        // The figures are printed although the run ends with status 2, and they count the rows in
        // the file and not the replies received.
        QCOMPARE(json.value(QStringLiteral("rows")).toInt(), rows);
        const QJsonArray channels = json.value(QStringLiteral("channels")).toArray();
        QCOMPARE(channels.size(), 8);
        for (int c = 0; c < 8; ++c) {
            std::vector<int32_t> samples;
            for (const auto& reply : good) {
                samples.push_back(Decoded(reply, c, 0));
            }
            // The expected mean comes from feeding exactly the stored rows to an accumulator; one
            // reply more, taken but not stored, would shift the count and as a rule the mean.
            ChannelAccumulator accumulator;
            accumulator.AddSamples(samples.data(), int(samples.size()));
            const QJsonObject channel = channels[c].toObject();
            QCOMPARE(channel.value(QStringLiteral("count")).toInteger(), int64_t(rows));
            QCOMPARE(channel.value(QStringLiteral("mean")).toDouble(), accumulator.Figures().mean);
        }
    }

    // With --first the search ends at the first board, and only it is printed: here a board
    // that understands every speed answers at each of them.
    void scanFirstPrintsOneBoard() {
        PtyBoard board(BoardAt(Baud));
        QVERIFY(board.ok());
        const CliRun run =
            Run({QStringLiteral("scan"), QStringLiteral("--port"), board.path(),
                 QStringLiteral("--baud"), QString::number(Baud), QStringLiteral("--address"),
                 QStringLiteral("1"), QStringLiteral("--first")});
        QCOMPARE(run.code, 0);
        // One line for one board: the speed, a tab and the address. Speed and address are both
        // narrowed to a single value, so the search has one place to look.
        QCOMPARE(run.out, QByteArray("115200\t1\n"));
    }

    void scanFindsTheBoard_data() {
        QTest::addColumn<double>("strayAfter");
        // The column is a probability: 0 leaves every reply clean and 1 puts stray bytes after
        // each of them, which must not hide the board from the search.
        QTest::newRow("clean replies") << 0.0;
        QTest::newRow("stray bytes after every reply") << 1.0;
    }
    void scanFindsTheBoard() {
        QFETCH(double, strayAfter);
        PtyBoardOptions options = StrictBoardOptions(19200, 5);
        options.odds.strayAfter = strayAfter;
        PtyBoard board(options);
        QVERIFY(board.ok());
        const CliRun run =
            Run({QStringLiteral("scan"), QStringLiteral("--port"), board.path(),
                 QStringLiteral("--baud"), QStringLiteral("19200"), QStringLiteral("--address"),
                 QStringLiteral("5"), QStringLiteral("--first")});
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out, QByteArray("19200\t5\n"));
    }

    // A port that cannot be opened is said as such, with the reason the system gave, by
    // the settings read and by the finder alike: a device that is not there, one that
    // another program holds, one the user may not use (with the group that may).
    void portThatCannotBeOpenedSaysWhy_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing"
                                 << "нет такого устройства";
        QTest::newRow("busy") << "busy"
                              << "порт занят другой программой";
        QTest::newRow("no permission") << "denied"
                                       << "нет прав на доступ к порту";
    }
    void portThatCannotBeOpenedSaysWhy() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        PtyPair pty;
        QVERIFY(pty.ok());
        QString port = pty.slavePath();
        // Opened in the busy case alone. It lives until the end of the test, so the port stays
        // taken while both commands are tried.
        QSerialPort holder(port);
        QStringList wrapper;
        QString groupName;
        if (kind == QLatin1String("missing")) {
            port = dir.filePath(QStringLiteral("ttyUSB9"));
        } else if (kind == QLatin1String("busy")) {
            QVERIFY(holder.open(QIODevice::ReadWrite));
        } else if (geteuid() == 0) {
            // Root may open anything: the tool runs as a user outside the device's group.
            const ::group* dialout = getgrnam("dialout");
            QVERIFY(dialout != nullptr);
            groupName = QString::fromLocal8Bit(dialout->gr_name);
            const QByteArray path = QFile::encodeName(port);
            // The port belongs to root and the dialout group, and mode 0660 gives others nothing.
            // A user who is neither is refused.
            QCOMPARE(::chown(path.constData(), 0, dialout->gr_gid), 0);
            QCOMPARE(::chmod(path.constData(), 0660), 0);
            // Clearing the supplementary groups matters: a group list inherited from root could
            // otherwise still let the tool in.
            wrapper =
                QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                            QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")};
        } else {
            // The owner's own bits say no; the group bits let the owner's group in.
            const QByteArray path = QFile::encodeName(port);
            // The system looks at the owner's bits alone when the owner asks, so mode 0060 shuts
            // the owner out although the group may read and write.
            QCOMPARE(::chmod(path.constData(), 0060), 0);
            groupName = QString::fromLocal8Bit(getgrgid(getgid())->gr_name);
        }
        const QString expected = QStringLiteral("Не могу открыть \"%1\": %2").arg(port, reason);
        // Reading the settings and searching for boards must give the same reason in the same
        // words, so both are held to one expected text.
        for (const QStringList& command :
             {QStringList{QStringLiteral("config"), QStringLiteral("read")},
              QStringList{QStringLiteral("scan")}}) {
            const CliRun run =
                Run(QStringList(command) << QStringLiteral("--port") << port, 60000, wrapper);
            const QString err = QString::fromUtf8(run.err);
            QCOMPARE(run.code, 2);
            // Only the beginning is compared, because a hint such as the name of the group may
            // follow the reason.
            QVERIFY2(err.startsWith(QStringLiteral("quillon-cli: ") + expected), qPrintable(err));
            QVERIFY2(OneErrorLine(run.err), qPrintable(err));
            // The name is filled in just where permission is refused; a missing or busy port has
            // no group to advise.
            if (!groupName.isEmpty()) {
                QVERIFY2(err.contains(QStringLiteral("в группе \"%1\"").arg(groupName)),
                         qPrintable(err));
            }
        }
    }

    void helpForEachCommand_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("mentions");
        // None of these rows names a port: help has to be printed before the tool asks for the
        // options that a command needs.
        QTest::newRow("overview") << QStringList{QStringLiteral("--help")} << QByteArray("acquire");
        QTest::newRow("ports") << QStringList{QStringLiteral("ports"), QStringLiteral("--help")}
                               << QByteArray("ports");
        // The quotes are part of what is looked for, so the help has to show the JSON key and not
        // merely use the word.
        QTest::newRow("config read")
            << QStringList{QStringLiteral("config"), QStringLiteral("read"),
                           QStringLiteral("--help")}
            << QByteArray("\"registers\"");
        QTest::newRow("config write")
            << QStringList{QStringLiteral("config"), QStringLiteral("write"),
                           QStringLiteral("--help")}
            << QByteArray("baud_code");
        QTest::newRow("config check")
            << QStringList{QStringLiteral("config"), QStringLiteral("check"),
                           QStringLiteral("--help")}
            << QByteArray("--expect");
        QTest::newRow("acquire") << QStringList{QStringLiteral("acquire"), QStringLiteral("--help")}
                                 << QByteArray("--min-effective-bits");
        QTest::newRow("scan") << QStringList{QStringLiteral("scan"), QStringLiteral("--help")}
                              << QByteArray("--first");
    }
    void helpForEachCommand() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, mentions);
        const CliRun run = Run(args);
        // Help that was asked for is a success: it goes to the standard output with status 0, and
        // the standard error stays empty.
        QCOMPARE(run.code, 0);
        QVERIFY(run.out.contains(mentions));
        QVERIFY(run.err.isEmpty());
    }
};

QUILLON_TEST_MAIN(TestCli)
#include "tst_cli.moc"
