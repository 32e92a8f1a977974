/*
 * Checks the text form of points, nine numbers to a line, in both directions. PrintfLine builds a
 * reference line with snprintf, and the writer's line must equal it byte for byte while numbers
 * fit their fields with a blank to spare; wider numbers are checked by reading the line back.
 * ReadDataLine gets a point that already holds values, and the tests pin down which fields a short
 * or broken line leaves alone. Splitting, reading and writing of whole files follow, with
 * DataLineText as the reference for the file writer. The tests share only constants and helpers,
 * so each can run alone.
 */
#include "DataFile.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

// Lets addColumn and QFETCH carry a DataFields through the test table. It has to stand outside any
// namespace and before the first use of the type there.
Q_DECLARE_METATYPE(DataFields)

namespace {

using Lines = QList<QByteArray>;

// The view owns nothing, so the byte array must outlive it and stay unchanged. The size is passed
// along, so a NUL inside the bytes does not end the view.
std::string_view View(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

// Takes at most nine values, as k is not checked against the size. Fields not given stay 0:
// Fields({5, 6}) is 5, 6 and seven zeros.
DataFields Fields(std::initializer_list<double> values) {
    DataFields fields{};
    int k = 0;
    for (double v : values) {
        fields[k++] = v;
    }
    return fields;
}

// The line as the plain format writes it.
QByteArray PrintfLine(const DataFields& v) {
    // Room for the worst case: the longest number is DBL_MAX with 309 digits and a minus, and nine
    // of those take 2790 characters.
    char line[4096];
    // The widths are minimums, so a longer number pushes the rest of the line to the right instead
    // of being cut, and nothing then separates it from the field before.
    const int n = std::snprintf(line, sizeof line,
                                "%10.0lf%12.0lf%12.0lf%12.0lf%12.0lf%12.0lf%12.0lf%12.0lf%12.0lf",
                                v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    return QByteArray(line, n);
}

QString Describe(const DataFields& v) {
    QStringList parts;
    for (double x : v) {
        // 17 significant digits tell any two different doubles apart, so a failure message cannot
        // show the same text for two unequal values.
        parts << QString::number(x, 'g', 17);
    }
    return parts.join(QLatin1Char(' '));
}

// Exact comparison, the sign of zero included.
bool SameFields(const DataFields& a, const DataFields& b) {
    for (int k = 0; k < DataFieldCount; ++k) {
        // The sign bit is compared because 0.0 == -0.0 is true. A NaN equals nothing, itself
        // included, so an expected value must not hold one.
        if (!(a[k] == b[k]) || std::signbit(a[k]) != std::signbit(b[k])) {
            return false;
        }
    }
    return true;
}

// A macro and not a function, because QVERIFY2 leaves the function it stands in when it fails:
// this way the test itself ends, and the failure is reported at its line. The arguments are
// evaluated more than once, so they should have no side effects.
#define COMPARE_FIELDS(actual, expected)                                                           \
    QVERIFY2(SameFields(actual, expected),                                                         \
             qPrintable(                                                                           \
                 QStringLiteral("got [%1], want [%2]").arg(Describe(actual), Describe(expected))))

// DBL_MAX written out in full has 309 digits, which fit the 400 characters here.
const QByteArray DblMaxDigits = [] {
    char text[400];
    const int n = std::snprintf(text, sizeof text, "%.0f", DBL_MAX);
    return QByteArray(text, n);
}();

// The nine values all differ, so two fields that change places cannot go unnoticed. They include a
// zero, negative numbers and both ends of the signed 24-bit range.
const DataFields ExamplePoint = Fields({15, 1024, -2048, 0, 7, -1, 123456, -8388608, 8388607});

} // namespace

// Qt Test runs each private slot as a test and takes the rows for it from the slot of the same
// name with _data added, so the two names must change together.
class TestDataFileLines : public QObject {
    Q_OBJECT
private slots:
    // The text of a row is the whole field, leading blanks included: 10 characters for field 0 and
    // 12 for the others.
    void exampleLineFieldByField_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("X 15") << 0 << QByteArray("        15");
        QTest::newRow("1024") << 1 << QByteArray("        1024");
        QTest::newRow("-2048") << 2 << QByteArray("       -2048");
        QTest::newRow("0") << 3 << QByteArray("           0");
        QTest::newRow("7") << 4 << QByteArray("           7");
        QTest::newRow("-1") << 5 << QByteArray("          -1");
        QTest::newRow("123456") << 6 << QByteArray("      123456");
        QTest::newRow("-8388608") << 7 << QByteArray("    -8388608");
        QTest::newRow("8388607") << 8 << QByteArray("     8388607");
    }
    void exampleLineFieldByField() {
        QFETCH(int, field);
        QFETCH(QByteArray, text);
        const QByteArray line = DataLineText(ExamplePoint);
        // One field of 10 and eight of 12 make 106 characters; the line carries no line end.
        QCOMPARE(line.size(), 106);
        // Field 3, for example, starts at 10 + 2 * 12 = 34.
        const int start = field == 0 ? 0 : 10 + (field - 1) * 12;
        QCOMPARE(line.mid(start, text.size()), text);
    }

    // Ordinary values come out byte for byte as the plain format writes them, rounding
    // of fractions and the sign of a negative zero included.
    void ordinaryLinesMatchTheFormat_data() {
        // Rows here must leave at least one blank before each channel. A channel that fills its 12
        // characters gets an extra blank from the writer and so differs from the plain format;
        // such values belong in overlongFieldsStaySeparate_data. The file writer test uses these
        // rows too.
        QTest::addColumn<DataFields>("values");
        QTest::newRow("example") << ExamplePoint;
        QTest::newRow("zeros") << DataFields{};
        QTest::newRow("store capacity and 24-bit extremes")
            << Fields({1200000, -8388608, 8388607, -8388608, 8388607, 1, -1, 0, 42});
        QTest::newRow("fractions")
            << Fields({2.75, -2.75, 0.25, -0.25, 99.4999, 1e-300, -1e-300, 3.5, 0.5000001});
        // Halves go to the even neighbour: 0.5 gives 0, 1.5 gives 2, and 1048576.5 gives 1048576.
        QTest::newRow("halves") << Fields({0.5, 1.5, 2.5, 3.5, -0.5, -1.5, -2.5, -3.5, 1048576.5});
        // -0.4 and -0.5 round to zero but keep their minus, so they are written "-0" just as -0.0
        // is.
        QTest::newRow("negative zero") << Fields({-0.0, -0.0, -0.4, -0.5, 0, 0, 0, 0, 0});
        // Nine digits in the 10 characters of X and eleven characters in a 12-character channel:
        // one blank is left in each.
        QTest::newRow("fields one short of full")
            << Fields({999999999, 99999999999.0, -9999999999.0, 0, 0, 0, 0, 0, 0});
        // Seven digits are written eight characters at a time, longer numbers digit by digit.
        QTest::newRow("around seven digits")
            << Fields({9999999, 9999999, -9999999, 10000000, -10000000, 9999999.5, -9999999.5,
                       9999999.4, -9999999.4});
        QTest::newRow("every length, positive")
            << Fields({1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000});
        QTest::newRow("every length, negative")
            << Fields({-9, -10, -99, -100, -999, -1000, -99999, -100000, -1000000});
        // Zeros inside and at the end of a number must be written, while those in front must
        // become blanks: 9080706 keeps all three of its zeros.
        QTest::newRow("digits of every kind") << Fields(
            {1234567, 7654321, -1020304, 9080706, -5000005, 3000000, -909090, 10101, -88});
        QTest::newRow("eight digits and more")
            << Fields({12345678, -12345678, 99999999, -99999999, 4294967296.0, -4294967296.0, 1e9,
                       -1e9, 9999999999.0});
    }
    void ordinaryLinesMatchTheFormat() {
        QFETCH(DataFields, values);
        // The rows near seven digits also test the order of the steps: 9999999.5 has seven digits
        // before rounding and becomes 10000000, with eight, after it. The length must therefore be
        // taken from the rounded number.
        QCOMPARE(DataLineText(values), PrintfLine(values));
    }

    // Many values of every length and sign, whole and fractional, each line as the plain
    // format writes it.
    void sweepOfValuesMatchesTheFormat() {
        // A fixed start gives the same values in each run, so a failure can be repeated. It must
        // not be 0, since shifts and XOR would then yield 0 for ever.
        uint64_t state = 88172645463325252ULL;
        auto next = [&state] {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state;
        };
        for (int i = 0; i < 100000; ++i) {
            DataFields values;
            for (size_t k = 0; k < values.size(); ++k) {
                const uint64_t r = next();
                // Magnitudes below 10^0 .. 10^9 for X, .. 10^10 for Y: the widest that still
                // fit their fields, where the plain format is the reference.
                const int digits = int(r % (k == 0 ? 10 : 11));
                // A whole number below 10^11, which a double holds exactly. The fmod below keeps
                // its last digits: 12345678901 with digits = 4 becomes 8901, and digits = 0 leaves
                // 0.
                double magnitude = double((r >> 8) % 100000000000ULL);
                magnitude = std::fmod(magnitude, std::pow(10.0, digits));
                // About one value in sixteen gets 0, 0.25, 0.5 or 0.75 added. Quarters are exact
                // in a double at this size, so 0.5 is a true half and tests the tie rule.
                const double fraction = (r >> 60) == 0 ? double((r >> 40) % 4) * 0.25 : 0.0;
                const double v = magnitude + fraction;
                // The sign comes from a bit that the fraction test does not look at, so fractions
                // occur with both signs. A zero with the bit set becomes -0.0.
                values[k] = ((r >> 59) & 1) != 0 ? -v : v;
            }
            const QByteArray line = DataLineText(values);
            // A plain comparison, so the costly message is built for a failing line only and not
            // 100000 times.
            if (line != PrintfLine(values)) {
                QFAIL(qPrintable(QStringLiteral("[%1]: \"%2\" instead of \"%3\"")
                                     .arg(Describe(values), QString::fromLatin1(line),
                                          QString::fromLatin1(PrintfLine(values)))));
            }
        }
    }

    // A value exactly halfway between two whole numbers goes to the even one.
    void rounding_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("0.5") << 0.5 << QByteArray("0");
        QTest::newRow("1.5") << 1.5 << QByteArray("2");
        QTest::newRow("2.5") << 2.5 << QByteArray("2");
        QTest::newRow("-2.5") << -2.5 << QByteArray("-2");
        QTest::newRow("-0.5") << -0.5 << QByteArray("-0");
        QTest::newRow("2.75 read from a file") << 2.75 << QByteArray("3");
        // The largest double below 0.5. Adding 0.5 and cutting off the fraction would give 1 here,
        // because the sum itself rounds up to 1.
        QTest::newRow("just below a half") << 0.49999999999999994 << QByteArray("0");
        QTest::newRow("just above a half") << 2.5000000000000004 << QByteArray("3");
        // Just below 2^52 doubles are 0.5 apart, so this is the last one with a fraction. It lies
        // between ...495 and ...496 and goes to the even one.
        QTest::newRow("last halves below 2^52")
            << 4503599627370495.5 << QByteArray("4503599627370496");
        QTest::newRow("2^53") << 9007199254740992.0 << QByteArray("9007199254740992");
        QTest::newRow("above 2^53") << 1e17 << QByteArray("100000000000000000");
        QTest::newRow("-1e20") << -1e20 << QByteArray("-100000000000000000000");
    }
    void rounding() {
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        DataFields values{};
        // The value sits in the middle of the line with zeros on both sides, so a long number that
        // ran into its neighbours would show.
        values[4] = value;
        const QByteArray line = DataLineText(values);
        // simplified() drops the leading blanks and shrinks each run to one, so the index after
        // the split is the field number. That holds only while a blank stands between the fields.
        QCOMPARE(line.simplified().split(' ').value(4), text);
        char printed[64];
        std::snprintf(printed, sizeof printed, "%.0f", value);
        QCOMPARE(text, QByteArray(printed)); // the same as printf in the default mode
    }

    // NaN and the infinities cannot come from a file, but the writer still writes only
    // digits, "-" and blanks for them, and the line reads back as the reader would
    // take an overflowing number.
    void nonFiniteValues() {
        const double inf = std::numeric_limits<double>::infinity();
        // The fields not replaced below keep ordinary numbers, which must come through unharmed
        // beside the special ones.
        DataFields values = ExamplePoint;
        values[1] = std::numeric_limits<double>::quiet_NaN();
        values[2] = inf;
        values[3] = -inf;
        values[4] = -std::numeric_limits<double>::quiet_NaN();
        const QByteArray line = DataLineText(values);
        // Rules out words such as "nan" and "inf", at which ReadDataLine would stop and leave the
        // rest of the line unread.
        for (char c : line) {
            QVERIFY2(c == ' ' || c == '-' || (c >= '0' && c <= '9'), line.constData());
        }
        const QList<QByteArray> fields = line.simplified().split(' ');
        // NaN is written as 0, and its sign is dropped: field 4 holds a negative NaN and still
        // gives "0", not "-0".
        QCOMPARE(fields.value(1), QByteArray("0"));
        QCOMPARE(fields.value(2), DblMaxDigits);
        QCOMPARE(fields.value(3), "-" + DblMaxDigits);
        QCOMPARE(fields.value(4), QByteArray("0"));
        DataFields back{};
        QCOMPARE(ReadDataLine(View(line), back), 9);
        // The round trip does not restore these four values: NaN comes back as 0 and an infinity
        // as the largest finite double of its sign.
        DataFields expected = values;
        expected[1] = 0;
        expected[2] = DBL_MAX;
        expected[3] = -DBL_MAX;
        expected[4] = 0;
        COMPARE_FIELDS(back, expected);
    }

    // Values too long for their fields: each still gets a blank before it and reads
    // back on its own.
    void overlongFieldsStaySeparate_data() {
        QTest::addColumn<DataFields>("values");
        // 123456789012 fills all 12 characters. The plain format would put it straight after the
        // 5, and the two would read back as the single number 5123456789012.
        QTest::newRow("12-digit channel after a channel")
            << Fields({1, 5, 123456789012.0, 0, 0, 0, 0, 0, 0});
        QTest::newRow("12-digit channels side by side")
            << Fields({1, 123456789012.0, 999999999999.0, 100000000000.0, 0, 0, 0, 0, 0});
        QTest::newRow("10-digit X before a 12-digit channel")
            << Fields({1234567890, 123456789012.0, 0, 0, 0, 0, 0, 0, 0});
        // The minus counts towards the width, so eleven digits fill the field here.
        QTest::newRow("12-character negative") << Fields({1, -12345678901.0, 7, 0, 0, 0, 0, 0, 0});
        // Written in full with no exponent, a double has its exact decimal value, so even 1e300
        // reads back as the same double.
        QTest::newRow("huge values")
            << Fields({1e15, 1e20, -1e20, 1e300, 8388607, 0, 0, 0, -1e300});
    }
    void overlongFieldsStaySeparate() {
        QFETCH(DataFields, values);
        const QByteArray line = DataLineText(values);
        DataFields back{};
        QCOMPARE(ReadDataLine(View(line), back), 9);
        COMPARE_FIELDS(back, values);
        // Only the blank that separates the fields was added.
        const QByteArray plain = PrintfLine(values);
        // Each row needs at least one channel of 12 characters or more; otherwise no blank is
        // added and this check fails.
        QVERIFY(line.size() > plain.size());
        QCOMPARE(QByteArray(line).replace(' ', ""), QByteArray(plain).replace(' ', ""));
    }

    void readLine_data() {
        QTest::addColumn<DataFields>("previous");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<DataFields>("expected");
        QTest::addColumn<int>("count");
        // Distinct numbers that show which fields a line has left alone. The count is how many
        // numbers were read from the left; the fields after them must keep these values.
        const DataFields prev = Fields({10, 11, 12, 13, 14, 15, 16, 17, 18});
        const DataFields one2three = Fields({1, 2, 3, 13, 14, 15, 16, 17, 18});
        QTest::newRow("written example") << prev << DataLineText(ExamplePoint) << ExamplePoint << 9;
        QTest::newRow("blank line repeats") << prev << QByteArray() << prev << 0;
        QTest::newRow("only blanks repeat") << prev << QByteArray(" \t  ") << prev << 0;
        QTest::newRow("three numbers keep channels 3-8")
            << prev << QByteArray("1 2 3") << one2three << 3;
        QTest::newRow("tabs and runs of blanks")
            << prev << QByteArray("\t15\t\t1024   -2048 0\t 7 -1 123456 -8388608 8388607")
            << ExamplePoint << 9;
        QTest::newRow("text after the ninth")
            << prev << QByteArray("15 1024 -2048 0 7 -1 123456 -8388608 8388607 // comment 99")
            << ExamplePoint << 9;
        QTest::newRow("tenth number ignored")
            << prev << QByteArray("15 1024 -2048 0 7 -1 123456 -8388608 8388607 5") << ExamplePoint
            << 9;
        QTest::newRow("comment stops the line")
            << prev << QByteArray("1 2 3 # 4 5") << one2three << 3;
        QTest::newRow("text first repeats") << prev << QByteArray("x 1 2") << prev << 0;
        QTest::newRow("fraction and exponent")
            << prev << QByteArray("2.75 -1.5e3 .5 5. +7 1E2 -.25 0.125e+1 12e-1")
            << Fields({2.75, -1500, 0.5, 5, 7, 100, -0.25, 1.25, 1.2}) << 9;
        // The 1 is taken, then the comma stops the whole line, so the 2 after the blank is not
        // read either.
        QTest::newRow("comma is no decimal point")
            << prev << QByteArray("1,5 2") << Fields({1, 11, 12, 13, 14, 15, 16, 17, 18}) << 1;
        // No blank is needed before a minus: it ends the first number and starts the next.
        QTest::newRow("minus ends a number")
            << prev << QByteArray("1-2") << Fields({1, -2, 12, 13, 14, 15, 16, 17, 18}) << 2;
        // The 1 counts, but the "e" left over stops the line, so the 5 is not read and field 1
        // stays 11.
        QTest::newRow("exponent without digits")
            << prev << QByteArray("1e 5") << Fields({1, 11, 12, 13, 14, 15, 16, 17, 18}) << 1;
        QTest::newRow("exponent sign without digits")
            << prev << QByteArray("3e+") << Fields({3, 11, 12, 13, 14, 15, 16, 17, 18}) << 1;
        QTest::newRow("lone minus") << prev << QByteArray("- 1") << prev << 0;
        QTest::newRow("lone point") << prev << QByteArray(". 1") << prev << 0;
        QTest::newRow("nan") << prev << QByteArray("nan 1") << prev << 0;
        QTest::newRow("NAN after a number")
            << prev << QByteArray("4 NAN 1") << Fields({4, 11, 12, 13, 14, 15, 16, 17, 18}) << 1;
        QTest::newRow("inf") << prev << QByteArray("inf 1") << prev << 0;
        QTest::newRow("-infinity") << prev << QByteArray("-infinity") << prev << 0;
        QTest::newRow("hexadecimal")
            << prev << QByteArray("0x10 5") << Fields({0, 11, 12, 13, 14, 15, 16, 17, 18}) << 1;
        QTest::newRow("minus zero")
            << prev << QByteArray("-0 0") << Fields({-0.0, 0, 12, 13, 14, 15, 16, 17, 18}) << 2;
        // Numbers too large become the largest finite double with their sign; numbers too small
        // become zero and keep the sign as well, which COMPARE_FIELDS checks.
        QTest::newRow("overflow") << prev << QByteArray("1e999 -1e999 1e-999 -1e-999")
                                  << Fields({DBL_MAX, -DBL_MAX, 0.0, -0.0, 14, 15, 16, 17, 18})
                                  << 4;
        QTest::newRow("400 digits")
            << prev << QByteArray("1" + QByteArray(399, '0') + " -" + QByteArray(400, '9'))
            << Fields({DBL_MAX, -DBL_MAX, 12, 13, 14, 15, 16, 17, 18}) << 2;
        // The 1 is the 399th decimal, so the first number is 10^-399 * 10^400 = 10. Neither the
        // length nor the exponent may be judged alone: both look out of range, and the value is
        // not.
        QTest::newRow("400 digits in range")
            << prev << QByteArray("0." + QByteArray(398, '0') + "1e400 " + QByteArray(400, '0'))
            << Fields({10, 0, 12, 13, 14, 15, 16, 17, 18}) << 2;
        // The exponent itself has 300 digits and fits no integer type, yet its sign must still
        // decide between the largest double and zero.
        QTest::newRow("exponent of many digits")
            << prev << QByteArray("1e" + QByteArray(300, '9') + " 1e-" + QByteArray(300, '9'))
            << Fields({DBL_MAX, 0, 12, 13, 14, 15, 16, 17, 18}) << 2;
        // The length is given because the constructor would otherwise stop at the NUL. The blank
        // and the 2 behind it are in the line but must not be read.
        QTest::newRow("NUL stops")
            << prev << QByteArray("1\0 2", 4) << Fields({1, 11, 12, 13, 14, 15, 16, 17, 18}) << 1;
        QTest::newRow("binary bytes") << prev << QByteArray("\x80\xff\x01 7", 5) << prev << 0;
        QTest::newRow("vertical tab and form feed are white space")
            << prev << QByteArray("\v1\f2") << Fields({1, 2, 12, 13, 14, 15, 16, 17, 18}) << 2;
    }
    void readLine() {
        QFETCH(DataFields, previous);
        QFETCH(QByteArray, line);
        QFETCH(DataFields, expected);
        QFETCH(int, count);
        // The point passed in is both input and output, so the reader gets a copy that starts with
        // the previous values.
        DataFields values = previous;
        QCOMPARE(ReadDataLine(View(line), values), count);
        COMPARE_FIELDS(values, expected);
    }

    // Long and hostile lines end in one pass without a crash.
    void longLines_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("count");
        QTest::newRow("100 kB number") << QByteArray(100000, '7') << 1;
        QTest::newRow("100 kB of blanks then a number") << QByteArray(100000, ' ') + "5" << 1;
        QTest::newRow("100 kB of minus signs") << QByteArray(100000, '-') << 0;
        QTest::newRow("100 kB of points") << QByteArray(100000, '.') << 0;
        // Reading ends with the ninth number; the other 49991 are left alone.
        QTest::newRow("100 kB of numbers") << QByteArray("1 ").repeated(50000) << 9;
        QTest::newRow("100 kB of NUL") << QByteArray(100000, '\0') << 0;
        QByteArray binary(100000, '\0');
        for (int i = 0; i < binary.size(); ++i) {
            // 131 is odd, so each run of 256 bytes holds every byte value once. The first byte is
            // 7, neither a digit nor white space, so the line stops there with a count of 0.
            binary[i] = static_cast<char>((i * 131 + 7) & 0xFF);
        }
        QTest::newRow("100 kB of binary") << binary << 0;
    }
    void longLines() {
        QFETCH(QByteArray, line);
        QFETCH(int, count);
        DataFields values{};
        QCOMPARE(ReadDataLine(View(line), values), count);
    }

    void splitLines_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Lines>("lines");
        QTest::newRow("empty") << QByteArray() << Lines{};
        QTest::newRow("only CR LF is one blank line") << QByteArray("\r\n") << Lines{""};
        QTest::newRow("no line end after the last") << QByteArray("a\r\nb") << Lines{"a", "b"};
        QTest::newRow("line end at the end adds nothing")
            << QByteArray("a\r\nb\r\n") << Lines{"a", "b"};
        QTest::newRow("lone CR and lone LF") << QByteArray("a\rb\nc\r") << Lines{"a", "b", "c"};
        // Only CR followed by LF counts as one line end; the other way round they are two, with a
        // blank line between them.
        QTest::newRow("LF then CR is two ends") << QByteArray("a\n\rb") << Lines{"a", "", "b"};
        // The first CR ends "a" by itself, and the second goes with the LF, which leaves one blank
        // line.
        QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << Lines{"a", "", "b"};
        QTest::newRow("blank lines") << QByteArray("\n\n") << Lines{"", ""};
        QTest::newRow("blank line inside") << QByteArray("a\r\n\r\nb\r\n") << Lines{"a", "", "b"};
        QTest::newRow("single character") << QByteArray("x") << Lines{"x"};
        QTest::newRow("NUL is no line end")
            << QByteArray("a\0b\nc", 5) << Lines{QByteArray("a\0b", 3), "c"};
    }
    void splitLines() {
        QFETCH(QByteArray, bytes);
        QFETCH(Lines, lines);
        Lines got;
        for (const std::string_view line : SplitDataLines(View(bytes))) {
            // The pieces are views into bytes, so each is copied with its length; a NUL inside a
            // line is kept.
            got << QByteArray(line.data(), static_cast<qsizetype>(line.size()));
        }
        QCOMPARE(got, lines);
    }

    void readFile_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<DataFields>>("points");
        const DataFields a = Fields({1, 2, 3, 4, 5, 6, 7, 8, 9});
        QTest::newRow("empty file") << QByteArray() << QList<DataFields>{};
        // There is no point before the first line, so the values to repeat are zeros.
        QTest::newRow("only CR LF: one point of zeros")
            << QByteArray("\r\n") << QList<DataFields>{DataFields{}};
        QTest::newRow("first line short: the rest is 0")
            << QByteArray("5 6\r\n") << QList<DataFields>{Fields({5, 6})};
        // Each line starts from the point before it: "2 3" replaces the first two fields and keeps
        // 3 to 9 from the line above.
        QTest::newRow("blank line repeats the point before")
            << QByteArray("1 2 3 4 5 6 7 8 9\r\n\r\n2 3\r\n")
            << QList<DataFields>{a, a, Fields({2, 3, 3, 4, 5, 6, 7, 8, 9})};
        QTest::newRow("mixed line ends, none at the end")
            << QByteArray("1 2 3 4 5 6 7 8 9\n\r7")
            << QList<DataFields>{a, a, Fields({7, 2, 3, 4, 5, 6, 7, 8, 9})};
    }
    void readFile() {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<DataFields>, points);
        const std::vector<DataFields> got = ReadDataFile(View(bytes));
        // Has to come before the loop: the test ends here when the counts differ, so the index
        // into points stays in range.
        QCOMPARE(qsizetype(got.size()), points.size());
        for (size_t i = 0; i < got.size(); ++i) {
            COMPARE_FIELDS(got[i], points[qsizetype(i)]);
        }
    }

    // The file writer makes whole numbers of up to seven digits a block of points at a time
    // and every other line as the one-line writer does: the same bytes either way, whatever
    // the neighbours of a line and wherever in a block it falls (first, last, past a block).
    void fileWriterMatchesTheLineWriter_data() { ordinaryLinesMatchTheFormat_data(); }
    void fileWriterMatchesTheLineWriter() {
        QFETCH(DataFields, values);
        const DataFields nan =
            Fields({std::nan(""), -std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity(), 0, 0, 0, 0, 0, -0.0});
        PointColumns points;
        for (size_t i = 0; i < 1100; ++i) {
            // A row of whole numbers with at most seven digits, up to the limit of 9999999 in both
            // signs. The rows tested are set among these.
            DataFields p = Fields({double(i), -8388608, 8388607, 0, -1, 1, 9999999, -9999999, 7});
            if (i == 0 || i == 511 || i == 512 || i == 700 || i == 1099) {
                p = values;
            } else if (i == 701) {
                p = nan;
            } else if (i % 97 == 0) {
                // Rows 97, 194, 291 and so on up to 873 change fields 7, 5, 3, 1, 8, 6, 4, 2 and
                // 0, so each of the nine fields has its turn.
                p[size_t(i % 9)] = values[size_t(i % 9)]; // one field of the row among plain ones
            }
            points.push(p);
        }
        QBuffer device;
        QVERIFY(device.open(QIODevice::WriteOnly));
        QCOMPARE(int(WriteDataFile(device, points)), int(FileResult::Done));
        QByteArray expected;
        for (size_t i = 0; i < points.size(); ++i) {
            // DataLineText gives no line end; the file writer puts CR LF after each line, the last
            // one included.
            expected += DataLineText(points.at(i)) + "\r\n";
        }
        QCOMPARE(device.data(), expected);
        // The comparison above shows only that both writers agree. This one fixes what they agree
        // on for NaN, the infinities and -0.0.
        QCOMPARE(DataLineText(nan),
                 DataLineText(Fields({0, -DBL_MAX, DBL_MAX, 0, 0, 0, 0, 0, -0.0})));
    }

    // The whole-file writer formats large files in chunks on several threads; the bytes
    // are still each line as the one-line writer gives it (checked against the plain
    // format above), in order, across every chunk boundary, unusually long lines included.
    // Into a real file the written parts also go on to the disk while later ones are made.
    void wholeFileWriterMatchesTheFormatLineByLine_data() {
        QTest::addColumn<bool>("onDisk");
        QTest::newRow("in memory") << false;
        QTest::newRow("a file on the disk") << true;
    }
    void wholeFileWriterMatchesTheFormatLineByLine() {
        QFETCH(bool, onDisk);
        PointColumns points;
        const size_t count = 300001;
        for (size_t i = 0; i < count; ++i) {
            DataFields p;
            p[0] = double(i);
            for (int k = 1; k < DataFieldCount; ++k) {
                // The remainder is 0 to 16777215, which gives -8388608 to 8388607 after the
                // subtraction. Each seventh row gets a half on top, so lines that need rounding
                // are mixed with whole ones.
                p[size_t(k)] = double(((i * 2654435761u + size_t(k) * 40503u) % 16777216u)) -
                               8388608.0 + (i % 7 == 0 ? 0.5 : 0.0);
            }
            if (i % 65536 == 65535) {
                p[3] = 1e200; // a line far longer than the others, just before a boundary
            }
            points.push(p);
        }
        QByteArray file;
        if (onDisk) {
            // The directory and its contents are removed at the end of this block, so the file is
            // read into memory before that.
            QTemporaryDir dir;
            QVERIFY(dir.isValid());
            QSaveFile device(dir.filePath(QStringLiteral("points.quil")));
            QVERIFY(device.open(QIODevice::WriteOnly));
            QCOMPARE(int(WriteDataFile(device, points)), int(FileResult::Done));
            // QSaveFile writes under a temporary name, and the file appears under its own name
            // only after commit(); without it there would be nothing to open below.
            QVERIFY(device.commit());
            QFile written(dir.filePath(QStringLiteral("points.quil")));
            QVERIFY(written.open(QIODevice::ReadOnly));
            file = written.readAll();
        } else {
            QBuffer device;
            QVERIFY(device.open(QIODevice::WriteOnly));
            QCOMPARE(int(WriteDataFile(device, points)), int(FileResult::Done));
            file = device.data();
        }
        qsizetype at = 0;
        for (size_t i = 0; i < count; ++i) {
            const QByteArray line = DataLineText(points.at(i)) + "\r\n";
            // Lines differ in length because of the 1e200 values, so the position is carried along
            // and not computed from i. Past the end mid() returns fewer bytes, and a file that is
            // too short fails here.
            if (file.mid(at, line.size()) != line) {
                QFAIL(qPrintable(QStringLiteral("line %1 differs").arg(i)));
            }
            at += line.size();
        }
        // Catches anything left over after the last line.
        QCOMPARE(at, file.size());
    }

    // A file the writer made reads back to the same points.
    void writtenFileReadsBack() {
        std::vector<DataFields> points;
        for (int i = 0; i < 500; ++i) {
            DataFields p;
            p[0] = i / 2; // equal X values may follow each other
            for (int k = 1; k < DataFieldCount; ++k) {
                // The unsigned product may wrap at 2^32. That does no harm to the remainder, since
                // 2^24 divides 2^32.
                p[k] = double(((i * 2654435761u + k * 40503u) % 16777216u)) - 8388608.0;
            }
            points.push_back(p);
        }
        QByteArray file;
        for (const DataFields& p : points) {
            AppendDataFileLine(file, p);
        }
        // 106 characters and CR LF make 108. The fixed length holds because no value here is too
        // wide for its field.
        QCOMPARE(file.size(), qsizetype(points.size()) * 108);
        QVERIFY(file.endsWith("\r\n"));
        const std::vector<DataFields> back = ReadDataFile(View(file));
        QCOMPARE(back.size(), points.size());
        for (size_t i = 0; i < back.size(); ++i) {
            // An exact comparison is right because the points hold whole numbers only; the writer
            // would round a fraction away.
            COMPARE_FIELDS(back[i], points[i]);
        }
    }
};

// Makes a main() without an application object, which these tests do not need. The moc file has to
// be included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_APPLESS_MAIN(TestDataFileLines)
#include "tst_datafilelines.moc"
