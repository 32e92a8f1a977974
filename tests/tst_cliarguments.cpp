// The pure pieces of quillon-cli: its command line, the register names and values it takes,
// the saved configuration it compares with, and the limits that pass or fail a run.

#include "CliArguments.h"
#include "CliConfig.h"
#include "CliStatistics.h"

#include <QJsonDocument>
#include <QTest>

#include <algorithm>

// Hands text to the parsers of the command line, of register assignments and of a saved
// configuration, and checks what comes back, with no board and no child process involved. Most
// slots are table driven: a slot ending in _data declares typed columns and rows, and its namesake
// runs once for each row and fetches the columns by name, so names and types must agree in both.
// The vector type is declared to Qt's type system here because one table uses it as a column.
// Other slots chain functions: a configuration goes to JSON, back through the parser and into a
// comparison, and a parsed line supplies the limits for figures computed from short lists.
Q_DECLARE_METATYPE(std::vector<RowValue>)

class TestCliArguments : public QObject {
    Q_OBJECT

private slots:
    // A row with ok true expects a request; a row with ok false expects a refusal whose message
    // contains the given fragment. Rows hold only fragments, so the wording around them can change
    // without touching the table.
    void parse_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error"); // part of the error text
        QTest::newRow("nothing: the overview") << "" << true << "";
        QTest::newRow("ports") << "ports" << true << "";
        QTest::newRow("read") << "config read --port COM3 --baud 19200 --address 9 --json" << true
                              << "";
        QTest::newRow("option=value") << "config read --port=COM3 --baud=19200" << true << "";
        QTest::newRow("config alone") << "config" << false << "read, write";
        QTest::newRow("no port") << "config read" << false << "--port";
        QTest::newRow("speed not listed")
            << "config read --port COM1 --baud 1200" << false << "1200";
        QTest::newRow("address 128")
            << "config read --port COM1 --address 128" << false << "--address";
        // The two ports differ, so neither the first nor the last one may silently win.
        QTest::newRow("option twice") << "config read --port COM1 --port COM2" << false << "дважды";
        QTest::newRow("option of another command")
            << "config read --port COM1 --rate 5" << false << "--rate";
        QTest::newRow("value missing") << "config read --port" << false << "нет значения";
        QTest::newRow("flag with a value")
            << "config read --port COM1 --json=1" << false << "--json";
        QTest::newRow("write without values")
            << "config write --port COM1" << false << "ИМЯ=ЗНАЧЕНИЕ";
        QTest::newRow("stray word") << "config read --port COM1 gain=1" << false << "gain=1";
        QTest::newRow("check without file") << "config check --port COM1" << false << "--expect";
        QTest::newRow("acquire by count")
            << "acquire --port sim --rate 50 --count 100" << true << "";
        QTest::newRow("acquire by neither") << "acquire --port sim --rate 50" << false << "--count";
        QTest::newRow("rate 0") << "acquire --port sim --rate 0 --count 1" << false << "--rate";
        QTest::newRow("shift 9") << "acquire --port sim --shift 9 --count 1" << false << "--shift";
        QTest::newRow("count beyond the store")
            << "acquire --port sim --count 1200002" << false << "--count";
        QTest::newRow("negative limit")
            << "acquire --port sim --count 1 --max-noise -1" << false << "--max-noise";
        // One bad entry refuses the whole list: channel 1 alone would be valid, but 9 is past the
        // eight channels.
        QTest::newRow("channel 9")
            << "acquire --port sim --count 1 --channels 1,9" << false << "--channels";
        QTest::newRow("timeout 0")
            << "acquire --port sim --count 1 --timeout 0" << false << "--timeout";
        QTest::newRow("help wins over errors") << "acquire --rate 99 --help" << false << "--rate";
        QTest::newRow("help of a command") << "scan --help" << true << "";
        QTest::newRow("register twice")
            << "config write --port COM1 gain=3 gain=4" << false << "243 (gain) задан дважды";
        // The name stability stands for three registers, 247 to 249, so it already sets 247.
        // Naming the low byte as well is a duplicate, and the message reports the shared register
        // and not the two different words typed.
        QTest::newRow("stability and its low byte")
            << "config write --port COM1 stability=5 stability_low=7" << false
            << "247 (stability_low) задан дважды";
        // The three names set three different registers, so this line has no duplicate and passes.
        QTest::newRow("the three stability bytes one by one")
            << "config write --port COM1 stability_low=1 stability_middle=2 stability_high=3"
            << true << "";
        QTest::newRow("sine-wave limits")
            << "acquire --port sim --count 1 --min-snr 90 --min-sinad 80 --max-thd -100 "
               "--min-enob 13"
            << true << "";
        QTest::newRow("negative ENOB")
            << "acquire --port sim --count 1 --min-enob -1" << false << "--min-enob";
        QTest::newRow("analyse, no port needed")
            << "analyse run.quil --rate 12.5 --shift 2 --window hann --json" << true << "";
        QTest::newRow("analyse without a file") << "analyse --rate 10" << false << "ФАЙЛ";
        QTest::newRow("analyse two files") << "analyse a.quil b.quil" << false << "b.quil";
        QTest::newRow("unknown window") << "analyse a.quil --window kaiser" << false << "kaiser";
        QTest::newRow("negative rate") << "analyse a.quil --rate -1" << false << "--rate";
        // The same option is accepted after acquire in an earlier row, so the set of options
        // depends on the command.
        QTest::newRow("analyse takes no limits")
            << "analyse a.quil --min-snr 3" << false << "--min-snr";
    }
    void parse() {
        QFETCH(QString, line);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        // SkipEmptyParts turns the empty line into an empty argument list instead of a list with
        // one empty argument. Splitting is by single spaces without quoting, so no value in the
        // table can contain a space.
        const CliParse parse = ParseCliArguments(line.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        // The request tests false when the line is refused. The explicit bool is needed because
        // QCOMPARE wants both sides of the same type.
        QCOMPARE(bool(parse.request), ok);
        if (!ok) {
            QVERIFY2(parse.error.contains(error), qPrintable(parse.error));
        }
    }

    // The table above only tells accepted from refused; here the values themselves are checked
    // after conversion from text.
    void acquireValues() {
        const CliParse parse = ParseCliArguments(
            QStringLiteral("acquire --port sim --rate 50 --seconds 2.5 --shift 4 --out f.quil "
                           "--timeout 3 --max-noise 12.5 --min-effective-bits 18 --channels 2,5")
                .split(QLatin1Char(' ')));
        QVERIFY(parse.request);
        const CliRequest& r = *parse.request;
        QCOMPARE(r.command, CliCommand::Acquire);
        // The short word sim from the line is replaced by this port name during parsing, so code
        // behind the parser has to compare with the replaced name.
        QCOMPARE(r.port, QStringLiteral("Имитатор платы"));
        QCOMPARE(r.rate, 50);
        QCOMPARE(r.seconds, 2.5);
        // The run is bounded by seconds here, and the count that was not given stays 0.
        QCOMPARE(r.count, int64_t(0));
        QCOMPARE(r.shift, 4);
        QCOMPARE(r.out, QStringLiteral("f.quil"));
        QCOMPARE(r.timeoutS, 3.0);
        QCOMPARE(*r.limits.maxNoise, 12.5);
        QCOMPARE(*r.limits.minEffectiveBits, 18.0);
        // A limit that was not given stays empty, which is different from a limit of 0. Code must
        // test for presence before it dereferences one.
        QVERIFY(!r.limits.maxRange);
        // Channels count from 1 on the line and from 0 in the array, so 2,5 sets elements 1 and 4.
        QCOMPARE(r.limits.channels,
                 (std::array<bool, 8>{false, true, false, false, true, false, false, false}));
    }

    // Each expected pair is a row and its value. Rows count from 0 at register 240, so gain,
    // register 243, is row 3.
    void assignment_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::vector<RowValue>>("values"); // empty: refused
        QTest::newRow("gain at its top") << "gain=7" << std::vector<RowValue>{{3, 7}};
        QTest::newRow("gain above") << "gain=8" << std::vector<RowValue>{};
        // The top of the address range; with the next row, which refuses 0, this fixes the range
        // at 1 to 127.
        QTest::newRow("address 127") << "address=127" << std::vector<RowValue>{{0, 127}};
        QTest::newRow("address 0") << "address=0" << std::vector<RowValue>{};
        QTest::newRow("baud code 6") << "baud_code=6" << std::vector<RowValue>{{1, 6}};
        QTest::newRow("baud code 7") << "baud_code=7" << std::vector<RowValue>{};
        QTest::newRow("conversion rate 4") << "conversion_rate=4" << std::vector<RowValue>{};
        QTest::newRow("input buffer 2") << "input_buffer=2" << std::vector<RowValue>{};
        QTest::newRow("filtering 15") << "filtering=15" << std::vector<RowValue>{};
        QTest::newRow("delay 255") << "delay=255" << std::vector<RowValue>{{2, 255}};
        QTest::newRow("user byte 256") << "user1=256" << std::vector<RowValue>{};
        QTest::newRow("user byte -1") << "user3=-1" << std::vector<RowValue>{};
        // A decimal number before the equals sign is a register: 250 - 240 gives row 10.
        QTest::newRow("by register number") << "250=9" << std::vector<RowValue>{{10, 9}};
        // Both sides accept hexadecimal: 0xF3 is 243, hence row 3, the same row as gain.
        QTest::newRow("by hex register, hex value") << "0xF3=0x5" << std::vector<RowValue>{{3, 5}};
        // Register 253 is accepted by expectedDocument_data; 254 is the next number and is
        // refused.
        QTest::newRow("register 254") << "254=1" << std::vector<RowValue>{};
        QTest::newRow("key in capitals") << "GAIN=1" << std::vector<RowValue>{{3, 1}};
        // One name yields three pairs, low byte first: 100000 is 0x0186A0, so row 7 gets 0xA0, row
        // 8 gets 0x86 and row 9 gets 0x01.
        QTest::newRow("stability, three bytes")
            << "stability=100000" << std::vector<RowValue>{{7, 0xA0}, {8, 0x86}, {9, 0x01}};
        // 16777216 is 2 to the power of 24, the smallest value that no longer fits the three
        // bytes.
        QTest::newRow("stability beyond 24 bits")
            << "stability=16777216" << std::vector<RowValue>{};
        QTest::newRow("no value") << "gain=" << std::vector<RowValue>{};
        QTest::newRow("no equals sign") << "gain" << std::vector<RowValue>{};
        QTest::newRow("unknown name") << "gian=1" << std::vector<RowValue>{};
    }
    void assignment() {
        QFETCH(QString, text);
        QFETCH(std::vector<RowValue>, values);
        const AssignmentParse parse = ParseAssignment(text);
        QCOMPARE(parse.values, values);
        // An error text and a list of values exclude each other: a refusal without a message fails
        // here, and so does a message that comes along with values.
        QCOMPARE(parse.error.isEmpty(), !values.empty());
    }

    // The ranges come from the settings window's rules.
    void rowRanges() {
        // Indexed by row, so the order must follow the registers from 240 up. The bounds in the
        // assignment table agree with it, such as gain=7 accepted and gain=8 refused.
        const int maxima[ParamCount] = {127, 6, 255, 7, 3, 1, 7, 255, 255, 255, 255, 255, 255, 255};
        for (int row = 0; row < ParamCount; ++row) {
            QCOMPARE(RowMaximum(row), maxima[row]);
            // Row 0, the address, is the one row that cannot hold 0.
            QCOMPARE(RowMinimum(row), row == 0 ? 1 : 0);
        }
    }

    void savedReadChecksOut() {
        // Values a board can hold: a saved set outside the registers' ranges is refused.
        ParamBytes values{};
        for (int k = 0; k < ParamCount; ++k) {
            // Counting up from 10 gives neighbouring rows different values wherever the cap
            // allows, so swapped registers would show. Row 0 gets 10, row 1 is capped from 11 to
            // 6, and row 3, gain, from 13 to 7.
            values[size_t(k)] = uint8_t(std::min(10 + k, RowMaximum(k)));
        }
        // The configuration passes through real JSON text, so the writer's keys and number format
        // are tested against the parser and not just the object in memory.
        const QByteArray saved =
            QJsonDocument(ConfigJson(values, {QStringLiteral("COM2"), 9600, 3})).toJson();
        const ExpectedConfig expected = ParseExpectedConfig(saved);
        QVERIFY2(expected.error.isEmpty(), qPrintable(expected.error));
        QCOMPARE(int(expected.registers.size()), ParamCount);
        QVERIFY(ConfigDifferences(expected.registers, values).empty());
        ParamBytes changed = values;
        // Index 3 is register 243. Its saved value is 7 from the capping above, so 2 is a valid
        // but different gain.
        changed[3] = 2;
        const auto differences = ConfigDifferences(expected.registers, changed);
        // The size is checked before element 0 is used: a failing QCOMPARE leaves the slot at
        // once.
        QCOMPARE(int(differences.size()), 1);
        QCOMPARE(ConfigDifferenceText(differences[0]),
                 QStringLiteral("243 gain: ожидалось 7, на плате 2"));
    }

    void expectedDocument_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("registers"); // -1: refused
        // A file need not list every register. Only the two named ones are kept, so a later
        // comparison would look at those alone.
        QTest::newRow("a subset by key") << QByteArray(R"({"registers":[{"key":"gain","value":3},)"
                                                       R"({"key":"user2","value":0}]})")
                                         << 2;
        QTest::newRow("by number")
            << QByteArray(R"({"registers":[{"register":253,"value":255}]})") << 1;
        QTest::newRow("not JSON") << QByteArray("registers: gain=3") << -1;
        QTest::newRow("no list") << QByteArray(R"({"gain":3})") << -1;
        // A list without entries is refused like a missing one. That is why the refused mark is
        // -1, and no row expects 0.
        QTest::newRow("empty list") << QByteArray(R"({"registers":[]})") << -1;
        QTest::newRow("value 256")
            << QByteArray(R"({"registers":[{"key":"gain","value":256}]})") << -1;
        QTest::newRow("value as text")
            << QByteArray(R"({"registers":[{"key":"gain","value":"3"}]})") << -1;
        QTest::newRow("register 239")
            << QByteArray(R"({"registers":[{"register":239,"value":1}]})") << -1;
        QTest::newRow("unknown key")
            << QByteArray(R"({"registers":[{"key":"gian","value":1}]})") << -1;
        // One entry names gain by key and the other by number 243. The repetition has to be found
        // after both are resolved to a register, and equal values do not excuse it.
        QTest::newRow("twice") << QByteArray(R"({"registers":[{"key":"gain","value":1},)"
                                             R"({"register":243,"value":1}]})")
                               << -1;
        QTest::newRow("key and register agree")
            << QByteArray(R"({"registers":[{"register":243,"key":"gain","value":1}]})") << 1;
        QTest::newRow("key and register disagree")
            << QByteArray(R"({"registers":[{"register":244,"key":"gain","value":1}]})") << -1;
        // A valid register number does not rescue an unknown key in the same entry.
        QTest::newRow("register with an unknown key")
            << QByteArray(R"({"registers":[{"register":243,"key":"gian","value":1}]})") << -1;
        // The value fits a byte but exceeds 7, so the range of the register counts and not just
        // that of a byte.
        QTest::newRow("gain above its range")
            << QByteArray(R"({"registers":[{"key":"gain","value":9}]})") << -1;
        QTest::newRow("address 0")
            << QByteArray(R"({"registers":[{"register":240,"value":0}]})") << -1;
        QTest::newRow("baud code 7")
            << QByteArray(R"({"registers":[{"key":"baud_code","value":7}]})") << -1;
    }
    void expectedDocument() {
        QFETCH(QByteArray, document);
        QFETCH(int, registers);
        const ExpectedConfig expected = ParseExpectedConfig(document);
        QCOMPARE(expected.error.isEmpty(), registers >= 0);
        if (registers >= 0) {
            QCOMPARE(int(expected.registers.size()), registers);
        }
    }

    void limits_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("failed"); // "channel:limit"
        QTest::newRow("none") << "" << QStringList{};
        // Channel 2 holds 0, 5, 1, 2 with mean 2. The squared deviations sum to 14, and 14 / 3 has
        // the root 2.16, just under this limit.
        QTest::newRow("noise 2.2 allowed") << "--max-noise 2.2 --channels 1,2" << QStringList{};
        QTest::newRow("noise 1.5 allowed")
            << "--max-noise 1.5 --channels 1,2" << QStringList{QStringLiteral("2:max-noise")};
        // Channel 2 spans 0 to 5, a range of 5, while channel 1 spans 2 and passes.
        QTest::newRow("range 4 allowed")
            << "--max-range 4 --channels 1,2" << QStringList{QStringLiteral("2:max-range")};
        // The range of 5 on channel 2 would break this limit, but a channel that is not selected
        // is not judged.
        QTest::newRow("only channel 1") << "--max-range 4 --channels 1" << QStringList{};
        // More noise means fewer bits: channel 1 with deviation 1 still reaches 23, and channel 2
        // with 2.16 falls short.
        QTest::newRow("bits") << "--min-effective-bits 23 --channels 1,2"
                              << QStringList{QStringLiteral("2:min-effective-bits")};
        // Without --channels all eight are judged. No range here comes near 1e9, so channel 4
        // fails purely because it has no figure to compare.
        QTest::newRow("all channels: one without values fails")
            << "--max-range 1e9" << QStringList{QStringLiteral("4:max-range")};
        // A single value gives no sample deviation, and a figure that does not exist counts as a
        // failure however generous the limit is.
        QTest::newRow("one value has no noise figure")
            << "--max-noise 100 --channels 3" << QStringList{QStringLiteral("3:max-noise")};
        QTest::newRow("no values, no range")
            << "--max-range 100 --channels 4" << QStringList{QStringLiteral("4:max-range")};
    }
    void limits() {
        QFETCH(QString, line);
        QFETCH(QStringList, failed);
        // The fixed beginning supplies what acquire demands, so table rows carry limits alone. Its
        // trailing space separates the two parts and disappears when the row is empty.
        const CliParse parse =
            ParseCliArguments((QStringLiteral("acquire --port sim --count 1 ") + line)
                                  .split(QLatin1Char(' '), Qt::SkipEmptyParts));
        QVERIFY2(parse.request, qPrintable(parse.error));
        // Channel 1: 1, 2, 3 (deviation 1, range 2); channel 2: 0, 5, 1, 2; channel 3: one
        // value; channel 4: none; the rest flat.
        const std::vector<std::vector<double>> values = {{1, 2, 3}, {0, 5, 1, 2}, {7},    {},
                                                         {4, 4},    {4, 4},       {4, 4}, {4, 4}};
        ChannelFiguresSet figures;
        for (int c = 0; c < 8; ++c) {
            ChannelAccumulator accumulator;
            // For channel 4 the count is 0, so the accumulator has to yield figures without having
            // seen a value.
            accumulator.AddValues(values[size_t(c)].data(), int(values[size_t(c)].size()));
            figures[size_t(c)] = accumulator.Figures();
        }
        QStringList seen;
        for (const LimitFailure& failure : CheckLimits(figures, parse.request->limits, 0)) {
            seen << QStringLiteral("%1:%2").arg(failure.channel).arg(failure.what);
        }
        // The comparison includes order and length, so an additional failure is caught as well as
        // a missing one.
        QCOMPARE(seen, failed);
    }
};

// Runs the slots under a core application without a window system, so the test needs no display.
QTEST_GUILESS_MAIN(TestCliArguments)
#include "tst_cliarguments.moc"
