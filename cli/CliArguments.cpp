/*
 * Turns the argument words into a checked CliRequest, or into one line of error text. CommandOf
 * reads the first word or two, OptionsOf builds the table of options that command accepts, and
 * ParseCliArguments walks the remaining words, letting the matching option's action check its
 * value and store it in the request. An empty QString from an action means success; a non-empty
 * one ends the parse. Rules that span several options, such as the required port, are checked
 * after the walk, and a help flag returns before them.
 */
#include "CliArguments.h"

#include "BoardProtocol.h"
#include "ByteLine.h"
#include "TaperWindow.h"
#include "Uperemen.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>

namespace {

// The ceiling of acquire's --rate only; analyse has its own --rate, a sampling rate in a double
// with a range up to 1.0e9.
constexpr int MaxRate = 50;
constexpr int MaxShift = 8;
constexpr int MaxSleepMs = 99;
constexpr double MaxTimeoutS = 3600.0;
// One week, 604800 seconds. The leading 7.0 keeps the product in floating point.
constexpr double MaxSeconds = 7.0 * 24 * 3600;

// What one option does with its value (empty for a flag); an error text, or nothing.
using OptionAction = std::function<QString(CliRequest&, const QString&)>;

// A row of the option table. The parser finds it by exact name; takesValue decides whether the
// following word is consumed as the value or an "=value" part is refused.
struct KnownOption {
    QString name; // without the leading "--"
    bool takesValue = true;
    OptionAction action;
};

// Reads the whole text as one decimal integer and accepts lo and hi themselves. `out` is written
// only on success, so a refused value leaves the earlier one in place. With 1..127, "127" is
// stored, while "128" and "10.5" return the error text.
QString IntOption(const QString& name, const QString& text, int lo, int hi, int& out) {
    bool ok = false;
    const int value = text.toInt(&ok);
    // toInt gives 0 when it fails, and 0 lies inside the 0..8 range of --shift, so the range test
    // alone would accept "abc" there.
    if (!ok || value < lo || value > hi) {
        return QStringLiteral("--%1: нужно целое число от %2 до %3, а не \"%4\"")
            .arg(name)
            .arg(lo)
            .arg(hi)
            .arg(text);
    }
    out = value;
    return {};
}

QString NumberOption(const QString& name, const QString& text, double lo, double hi, double& out) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < lo || value > hi) {
        return QStringLiteral("--%1: нужно число от %2 до %3, а не \"%4\"")
            .arg(name)
            .arg(lo)
            .arg(hi)
            .arg(text);
    }
    out = value;
    return {};
}

// Fills the optional only after the text has passed, so an engaged optional means that the user
// asked for this limit. A limit of 0 is therefore a real limit, distinct from none.
QString LimitOption(const QString& name, const QString& text, std::optional<double>& out,
                    double lo = 0.0) {
    double value = 0;
    // The largest double as the upper bound leaves the limit open above; the lower bound is the
    // caller's choice, 0 by default.
    const QString error = NumberOption(name, text, lo, std::numeric_limits<double>::max(), value);
    if (error.isEmpty()) {
        out = value;
    }
    return error;
}

// The list replaces the default of all channels, because it starts from an array of false: "1,3"
// leaves only indexes 0 and 2 set. Spaces around a number are dropped and a repeated number
// changes nothing, but an empty item, as in "1,,3", is an error. `out` is assigned only once the
// whole list has passed.
QString ChannelsOption(const QString& text, std::array<bool, 8>& out) {
    std::array<bool, 8> channels{};
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString& part : parts) {
        bool ok = false;
        const int k = part.trimmed().toInt(&ok);
        if (!ok || k < 1 || k > KanalCount) {
            return QStringLiteral("--channels: нужны номера каналов 1..8 через запятую, а не "
                                  "\"%1\"")
                .arg(text);
        }
        channels[size_t(k - 1)] = true;
    }
    out = channels;
    return {};
}

// The options shared by the commands that talk to a board: the three config commands, acquire,
// scan and test. The actions capture nothing and work on the request handed to them, so the table
// can be built before any value is known.
std::vector<KnownOption> LineOptions() {
    return {
        {QStringLiteral("port"), true,
         [](CliRequest& r, const QString& v) {
             // "sim" in any letter case becomes the simulated board's port name here, so code that
             // reads request.port has just that one name to compare with.
             r.port = v.compare(QLatin1String("sim"), Qt::CaseInsensitive) == 0
                          ? SimulatedBoardPortName()
                          : v;
             return r.port.isEmpty() ? QStringLiteral("--port: пустое имя порта") : QString();
         }},
        {QStringLiteral("baud"), true,
         [](CliRequest& r, const QString& v) {
             bool ok = false;
             const int baud = v.toInt(&ok);
             // A negative code marks a speed outside the list; the error then spells out the
             // speeds that ListedBaudRates finds.
             if (!ok || CodeForBaud(baud) < 0) {
                 QStringList rates;
                 for (const int rate : ListedBaudRates()) {
                     rates << QString::number(rate);
                 }
                 return QStringLiteral("--baud: скорость \"%1\" не из списка %2")
                     .arg(v, rates.join(QLatin1Char(' ')));
             }
             r.baud = baud;
             return QString();
         }},
        {QStringLiteral("address"), true,
         [](CliRequest& r, const QString& v) {
             return IntOption(QStringLiteral("address"), v, 1, 127, r.address);
         }},
        {QStringLiteral("sleep"), true,
         [](CliRequest& r, const QString& v) {
             return IntOption(QStringLiteral("sleep"), v, 1, MaxSleepMs, r.sleepMs);
         }},
    };
}

// Builds the sine-wave limits from pairs of an option name and a pointer to the CliLimits field it
// fills. A new limit of this kind needs a field and one more pair here.
std::vector<KnownOption> SpectralLimitOptions() {
    const auto limit = [](const char* name, std::optional<double> CliLimits::*field) {
        // Decibels of SNR, SINAD and THD may be negative.
        const double lo = QLatin1String(name) == QLatin1String("min-enob")
                              ? 0.0
                              : -std::numeric_limits<double>::max();
        // The lambda keeps the bare `name` pointer, not a copy of the text. That works because the
        // names passed below are string literals, which live as long as the program.
        return KnownOption{
            QString::fromLatin1(name), true, [name, field, lo](CliRequest& r, const QString& v) {
                return LimitOption(QString::fromLatin1(name), v, r.limits.*field, lo);
            }};
    };
    return {limit("min-snr", &CliLimits::minSnr), limit("min-sinad", &CliLimits::minSinad),
            limit("max-thd", &CliLimits::maxThd), limit("min-enob", &CliLimits::minEnob)};
}

// The options of analyse, which reads a file and so takes no line options. An explicit --rate 0 is
// accepted and equals the default, an unknown rate.
std::vector<KnownOption> AnalyseOptions() {
    return {
        {QStringLiteral("rate"), true,
         [](CliRequest& r, const QString& v) {
             return NumberOption(QStringLiteral("rate"), v, 0.0, 1.0e9, r.rateHz);
         }},
        {QStringLiteral("shift"), true,
         [](CliRequest& r, const QString& v) {
             return IntOption(QStringLiteral("shift"), v, 0, MaxShift, r.shift);
         }},
        {QStringLiteral("window"), true,
         [](CliRequest& r, const QString& v) {
             // The name is checked here but kept as text, so whoever uses request.window converts
             // it again. An empty field still means that no window was chosen.
             if (!WindowFromName(v)) {
                 QStringList names;
                 for (const WindowKind kind : AllWindows()) {
                     names << WindowName(kind);
                 }
                 return QStringLiteral("--window: окна \"%1\" нет (есть %2)")
                     .arg(v, names.join(QLatin1Char(' ')));
             }
             r.window = v;
             return QString();
         }},
    };
}

// Makes an option that stores its text in the given request field. An empty value, as from
// "--db=", has to be refused: the checks at the end of ParseCliArguments read an empty field as an
// option not given.
KnownOption TextOption(const char* name, QString CliRequest::*field) {
    return {QString::fromLatin1(name), true, [name, field](CliRequest& r, const QString& v) {
                r.*field = v;
                return v.isEmpty()
                           ? QStringLiteral("--%1: пустое значение").arg(QLatin1String(name))
                           : QString();
            }};
}

// Makes an option without a value that sets the given field. The action can ignore its text, since
// the parser has already refused a form such as "--no-db=1".
KnownOption FlagOption(const char* name, bool CliRequest::*field) {
    return {QString::fromLatin1(name), false, [field](CliRequest& r, const QString&) {
                r.*field = true;
                return QString();
            }};
}

KnownOption JsonOption() {
    return {QStringLiteral("json"), false, [](CliRequest& r, const QString&) {
                r.json = true;
                return QString();
            }};
}

// Gives the full table for one command; a name outside it is reported as unknown. Help and Ports
// get an empty table, so `ports` refuses every option except the help flags, which the parser
// handles before it looks at the table.
std::vector<KnownOption> OptionsOf(CliCommand command) {
    std::vector<KnownOption> options;
    switch (command) {
    case CliCommand::Help:
    case CliCommand::Ports:
        break;
    case CliCommand::ConfigRead:
        options = LineOptions();
        options.push_back(JsonOption());
        break;
    case CliCommand::ConfigWrite:
        options = LineOptions();
        break;
    case CliCommand::ConfigCheck:
        options = LineOptions();
        // An empty value passes here and is caught by the config check rule after the walk, with
        // the same message as when --expect is not given.
        options.push_back({QStringLiteral("expect"), true, [](CliRequest& r, const QString& v) {
                               r.expectFile = v;
                               return QString();
                           }});
        break;
    case CliCommand::Acquire: {
        options = LineOptions();
        options.push_back(JsonOption());
        const std::vector<KnownOption> more = {
            {QStringLiteral("rate"), true,
             [](CliRequest& r, const QString& v) {
                 return IntOption(QStringLiteral("rate"), v, 1, MaxRate, r.rate);
             }},
            {QStringLiteral("count"), true,
             [](CliRequest& r, const QString& v) {
                 // IntOption writes an int while request.count is an int64_t, so a local carries
                 // the value across. After an error 0 is stored, but the request is then dropped.
                 int count = 0;
                 const QString error =
                     IntOption(QStringLiteral("count"), v, 1, DataGraphCapacity, count);
                 r.count = count;
                 return error;
             }},
            {QStringLiteral("seconds"), true,
             [](CliRequest& r, const QString& v) {
                 // The lower bound is above 0 because 0 seconds in the request means that the run
                 // is ended by count.
                 const QString error =
                     NumberOption(QStringLiteral("seconds"), v, 0.001, MaxSeconds, r.seconds);
                 return error;
             }},
            {QStringLiteral("shift"), true,
             [](CliRequest& r, const QString& v) {
                 return IntOption(QStringLiteral("shift"), v, 0, MaxShift, r.shift);
             }},
            {QStringLiteral("out"), true,
             [](CliRequest& r, const QString& v) {
                 r.out = v;
                 return v.isEmpty() ? QStringLiteral("--out: пустое имя файла") : QString();
             }},
            {QStringLiteral("timeout"), true,
             [](CliRequest& r, const QString& v) {
                 return NumberOption(QStringLiteral("timeout"), v, 0.1, MaxTimeoutS, r.timeoutS);
             }},
            {QStringLiteral("time"), false,
             [](CliRequest& r, const QString&) {
                 r.times = true;
                 return QString();
             }},
            {QStringLiteral("max-noise"), true,
             [](CliRequest& r, const QString& v) {
                 return LimitOption(QStringLiteral("max-noise"), v, r.limits.maxNoise);
             }},
            {QStringLiteral("max-range"), true,
             [](CliRequest& r, const QString& v) {
                 return LimitOption(QStringLiteral("max-range"), v, r.limits.maxRange);
             }},
            {QStringLiteral("min-effective-bits"), true,
             [](CliRequest& r, const QString& v) {
                 return LimitOption(QStringLiteral("min-effective-bits"), v,
                                    r.limits.minEffectiveBits);
             }},
            {QStringLiteral("min-noise-free-bits"), true,
             [](CliRequest& r, const QString& v) {
                 return LimitOption(QStringLiteral("min-noise-free-bits"), v,
                                    r.limits.minNoiseFreeBits);
             }},
            {QStringLiteral("channels"), true,
             [](CliRequest& r, const QString& v) { return ChannelsOption(v, r.limits.channels); }},
        };
        options.insert(options.end(), more.begin(), more.end());
        // Of all the commands only acquire takes limits, so the sine-wave ones are added here,
        // after the statistics' limits in the table above.
        const std::vector<KnownOption> spectral = SpectralLimitOptions();
        options.insert(options.end(), spectral.begin(), spectral.end());
        break;
    }
    case CliCommand::Analyse:
        options = AnalyseOptions();
        options.push_back(JsonOption());
        break;
    case CliCommand::Test:
        options = LineOptions();
        options.push_back(JsonOption());
        // Each pair becomes a TextOption, so all of these refuse an empty value. Which of them
        // must be given is decided after the walk, where --plan and --serial are required.
        for (const auto& [name, field] :
             std::initializer_list<std::pair<const char*, QString CliRequest::*>>{
                 {"plan", &CliRequest::planFile},
                 {"serial", &CliRequest::serial},
                 {"record", &CliRequest::recordFile},
                 {"junit", &CliRequest::junitFile},
                 {"operator", &CliRequest::operatorName},
                 {"station", &CliRequest::station},
                 {"db", &CliRequest::database},
                 {"out", &CliRequest::out}}) {
            options.push_back(TextOption(name, field));
        }
        options.push_back(FlagOption("no-db", &CliRequest::noDatabase));
        break;
    case CliCommand::Results:
        options.push_back(JsonOption());
        options.push_back(TextOption("serial", &CliRequest::serial));
        options.push_back(TextOption("since", &CliRequest::since));
        options.push_back(TextOption("db", &CliRequest::database));
        options.push_back(FlagOption("push", &CliRequest::push));
        break;
    case CliCommand::Export:
        options = {
            {QStringLiteral("csv"), true,
             [](CliRequest& r, const QString& v) {
                 r.csv = v;
                 return v.isEmpty() ? QStringLiteral("--csv: пустое имя файла") : QString();
             }},
            {QStringLiteral("scaled"), false,
             [](CliRequest& r, const QString&) {
                 r.scaled = true;
                 return QString();
             }},
            {QStringLiteral("shift"), true,
             [](CliRequest& r, const QString& v) {
                 return IntOption(QStringLiteral("shift"), v, 0, MaxShift, r.shift);
             }},
        };
        break;
    case CliCommand::Scan:
        options = LineOptions();
        options.push_back({QStringLiteral("first"), false, [](CliRequest& r, const QString&) {
                               r.first = true;
                               return QString();
                           }});
        break;
    }
    return options;
}

// The parser asks this for each word in option position, so help works for a command whose table
// does not list it. "-h" is the only short option.
bool IsHelp(const QString& arg) {
    return arg == QLatin1String("--help") || arg == QLatin1String("-h");
}

// Failure is marked by the absent request, not by the text: RunCli tests parse.request and only
// then prints the error.
CliParse Fail(const QString& error) {
    return {std::nullopt, error};
}

// The command the first words name and how many words that took; nothing when unknown.
std::optional<std::pair<CliCommand, int>> CommandOf(const QStringList& args, QString& error) {
    // An empty list also means Help, with 0 words taken. In the other cases the count is the index
    // where the options begin: "config read --port sim" gives 2, so the walk starts at "--port".
    if (args.isEmpty() || IsHelp(args[0]) || args[0] == QLatin1String("help")) {
        return std::pair{CliCommand::Help, args.isEmpty() ? 0 : 1};
    }
    const QString& word = args[0];
    if (word == QLatin1String("ports")) {
        return std::pair{CliCommand::Ports, 1};
    }
    if (word == QLatin1String("acquire")) {
        return std::pair{CliCommand::Acquire, 1};
    }
    if (word == QLatin1String("scan")) {
        return std::pair{CliCommand::Scan, 1};
    }
    if (word == QLatin1String("analyse")) {
        return std::pair{CliCommand::Analyse, 1};
    }
    if (word == QLatin1String("test")) {
        return std::pair{CliCommand::Test, 1};
    }
    if (word == QLatin1String("results")) {
        return std::pair{CliCommand::Results, 1};
    }
    if (word == QLatin1String("export")) {
        return std::pair{CliCommand::Export, 1};
    }
    if (word == QLatin1String("config")) {
        // `config` needs a second word; the size test keeps args[1] from being read when there is
        // none, and the empty string then leads to the error that lists the three commands.
        const QString sub = args.size() > 1 ? args[1] : QString();
        if (sub == QLatin1String("read")) {
            return std::pair{CliCommand::ConfigRead, 2};
        }
        if (sub == QLatin1String("write")) {
            return std::pair{CliCommand::ConfigWrite, 2};
        }
        if (sub == QLatin1String("check")) {
            return std::pair{CliCommand::ConfigCheck, 2};
        }
        error =
            sub.isEmpty() || IsHelp(sub)
                ? QStringLiteral("config: нужна команда read, write или check")
                : QStringLiteral("config: нет команды \"%1\" (есть read, write, check)").arg(sub);
        return std::nullopt;
    }
    error = QStringLiteral("нет команды \"%1\" (quillon-cli --help покажет все)").arg(word);
    return std::nullopt;
}

} // namespace

// Walks the codes up from 0 and stops at the first one without a positive speed. The codes must
// therefore be contiguous: a gap would hide the speeds after it.
std::vector<int> ListedBaudRates() {
    std::vector<int> rates;
    for (int code = 0; BaudForCode(code) > 0; ++code) {
        rates.push_back(BaudForCode(code));
    }
    return rates;
}

// Stops at the first problem, so a result holds either a complete request or one error text. The
// walk handles single words; the block after it checks what must or must not be given together.
CliParse ParseCliArguments(const QStringList& args) {
    QString error;
    const auto command = CommandOf(args, error);
    if (!command) {
        return Fail(error);
    }
    CliRequest request;
    request.command = command->first;
    if (request.command == CliCommand::Help) {
        request.help = true;
        return {request, {}};
    }
    const std::vector<KnownOption> options = OptionsOf(request.command);
    QStringList seen;
    for (qsizetype i = command->second; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Help wins over the words after it and over the required options, so "acquire --help"
        // works without a port. Words before it have already been checked, and an error among them
        // comes first.
        if (IsHelp(arg)) {
            request.help = true;
            return {request, {}};
        }
        if (!arg.startsWith(QLatin1String("--"))) {
            // The first free word becomes the data file. A second one finds request.file filled,
            // falls through to the next test and is reported as an extra argument.
            if ((request.command == CliCommand::Analyse || request.command == CliCommand::Export) &&
                request.file.isEmpty()) {
                request.file = arg;
                continue;
            }
            if (request.command != CliCommand::ConfigWrite) {
                return Fail(QStringLiteral("лишний аргумент \"%1\"").arg(arg));
            }
            const AssignmentParse assignment = ParseAssignment(arg);
            if (!assignment.error.isEmpty()) {
                return Fail(assignment.error);
            }
            // A register named twice (stability and one of its bytes too) would leave the
            // board with whichever came last: refused, so nothing is written by chance.
            for (const RowValue& value : assignment.values) {
                const auto earlier = std::find_if(
                    request.assignments.begin(), request.assignments.end(),
                    [&value](const RowValue& given) { return given.row == value.row; });
                if (earlier != request.assignments.end()) {
                    return Fail(QStringLiteral("регистр %1 (%2) задан дважды")
                                    .arg(int(ParamRegister(value.row)))
                                    .arg(RegisterKey(value.row)));
                }
            }
            // The rows are added only after all of them have been compared, so each is checked
            // against earlier words and not against the others of its own assignment.
            request.assignments.insert(request.assignments.end(), assignment.values.begin(),
                                       assignment.values.end());
            continue;
        }
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        // A length of -1 takes the rest of the word. For "--rate=10" the sign is at index 6, so 4
        // characters from index 2 give "rate".
        const QString name = arg.mid(2, equals < 0 ? -1 : equals - 2);
        const auto option =
            std::find_if(options.begin(), options.end(),
                         [&](const KnownOption& known) { return known.name == name; });
        if (option == options.end()) {
            return Fail(QStringLiteral("неизвестный параметр \"--%1\"").arg(name));
        }
        // Repeats are refused instead of letting the last one win. The bare name is what is
        // remembered, so "--rate 5 --rate=6" is caught too.
        if (seen.contains(name)) {
            return Fail(QStringLiteral("параметр \"--%1\" задан дважды").arg(name));
        }
        seen << name;
        QString value;
        if (option->takesValue) {
            if (equals >= 0) {
                value = arg.mid(equals + 1);
            } else if (i + 1 < args.size()) {
                // The next word is taken whatever it begins with, which lets "--min-snr -3"
                // through, and the index moves past it so that it is not read again as an
                // argument.
                value = args[++i];
            } else {
                return Fail(QStringLiteral("--%1: нет значения").arg(name));
            }
        } else if (equals >= 0) {
            return Fail(QStringLiteral("--%1 не принимает значения").arg(name));
        }
        const QString problem = option->action(request, value);
        if (!problem.isEmpty()) {
            return Fail(problem);
        }
    }

    // Export, analyse and results work without a board, so they return before the port is
    // required.
    if (request.command == CliCommand::Export) {
        if (request.file.isEmpty()) {
            return Fail(QStringLiteral("export: нужен ФАЙЛ данных"));
        }
        if (request.csv.isEmpty()) {
            return Fail(QStringLiteral("export: нужен --csv ФАЙЛ"));
        }
        return {request, {}};
    }
    if (request.command == CliCommand::Analyse) {
        if (request.file.isEmpty()) {
            return Fail(QStringLiteral("analyse: нужен ФАЙЛ данных"));
        }
        return {request, {}};
    }
    if (request.command == CliCommand::Results) {
        // --push cannot be combined with the options that choose or format a listing. The database
        // option is still allowed.
        if (request.push &&
            (!request.serial.isEmpty() || !request.since.isEmpty() || request.json)) {
            return Fail(QStringLiteral("results --push: без --serial, --since и --json"));
        }
        return {request, {}};
    }
    // Besides ports, the commands that get this far all open a line to a board.
    if (request.command != CliCommand::Ports && request.port.isEmpty()) {
        return Fail(QStringLiteral("нужен --port"));
    }
    switch (request.command) {
    case CliCommand::ConfigWrite:
        if (request.assignments.empty()) {
            return Fail(QStringLiteral("config write: нужно хотя бы одно ИМЯ=ЗНАЧЕНИЕ"));
        }
        break;
    case CliCommand::ConfigCheck:
        if (request.expectFile.isEmpty()) {
            return Fail(QStringLiteral("config check: нужен --expect ФАЙЛ"));
        }
        break;
    case CliCommand::Test:
        if (request.planFile.isEmpty()) {
            return Fail(QStringLiteral("test: нужен --plan ФАЙЛ"));
        }
        if (request.serial.isEmpty()) {
            return Fail(QStringLiteral("test: нужен --serial НОМЕР"));
        }
        // The two contradict each other: one names a database, the other keeps the record out of
        // any.
        if (request.noDatabase && !request.database.isEmpty()) {
            return Fail(QStringLiteral("test: --db и --no-db вместе"));
        }
        break;
    case CliCommand::Acquire:
        // Comparing the two tests for equality refuses both cases at once: neither given (false ==
        // false) and both given (true == true). It relies on the options refusing 0, so a positive
        // field means that the option was given.
        if ((request.count > 0) == (request.seconds > 0)) {
            return Fail(QStringLiteral("acquire: нужен ровно один из --count и --seconds"));
        }
        break;
    // Ports and scan have no rules beyond those above.
    default:
        break;
    }
    return {request, {}};
}
