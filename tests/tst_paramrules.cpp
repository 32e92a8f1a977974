/*
 * Checks the rules behind a set of fourteen one-byte parameters: their names and registers, the
 * normalising of typed text, the display of the three-byte stability range and the order of
 * register writes. Most tests come in pairs, where the _data function fills rows and Qt Test runs
 * the function of the same name once per row. Column names and types must therefore agree between
 * the two. The stability edit and write plan tests compare an edited set with the constant Read,
 * so changing Read changes what counts as an edit there.
 */
#include "ParamRules.h"

#include <QTest>

using Writes = QList<QPair<int, int>>;
// Test columns travel through Qt's meta-type system, so ParamBytes has to be known to it before
// addColumn and QFETCH can carry one.
Q_DECLARE_METATYPE(ParamBytes)

namespace {

// Builds a set in row order on top of zeroed bytes, so rows the list leaves out stay 0. The list
// must not be longer than ParamBytes has room for.
ParamBytes Bytes(std::initializer_list<int> values) {
    ParamBytes bytes{};
    int k = 0;
    for (int v : values) {
        bytes[k++] = static_cast<uint8_t>(v);
    }
    return bytes;
}

// The values before editing. Rows 7 to 9 hold one number, low byte first: 0xA0, 0x86 and 0x01 make
// 0x0186A0, which is 100000.
const ParamBytes Read = Bytes({5, 3, 10, 2, 1, 0, 4, 0xA0, 0x86, 0x01, 50, 11, 12, 13});

} // namespace

class TestParamRules : public QObject {
    Q_OBJECT
private slots:
    // A register number is the row plus 240, so row 10 sits in register 250.
    void namesAndRegisters_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("reg");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << 240 << "Адрес устройства в сети";
        QTest::newRow("1") << 1 << 241 << "Скорость передачи данных";
        QTest::newRow("2") << 2 << 242 << "Задержка выдачи ответа";
        QTest::newRow("3") << 3 << 243 << "Коэф. усиления входных усилителей АЦП";
        QTest::newRow("4") << 4 << 244 << "Скорость преобразования данных АЦП";
        QTest::newRow("5") << 5 << 245 << "Включение буфера на аналоговом входе";
        QTest::newRow("6") << 6 << 246 << "Степень фильтрации";
        QTest::newRow("7") << 7 << 247 << "Диапазон определения стабильности сигнала";
        QTest::newRow("8") << 8 << 248 << "";
        QTest::newRow("9") << 9 << 249 << "";
        QTest::newRow("10") << 10 << 250 << "Длительность диагностики (мсек. х10)";
        QTest::newRow("11") << 11 << 251 << "User data 1";
        QTest::newRow("12") << 12 << 252 << "User data 2";
        QTest::newRow("13") << 13 << 253 << "User data 3";
    }
    void namesAndRegisters() {
        QFETCH(int, row);
        QFETCH(int, reg);
        QFETCH(QString, name);
        QCOMPARE(int(ParamRegister(row)), reg);
        QCOMPARE(ParamName(row), name);
    }

    // The text counts as a number when it is digits with at most one leading minus and fits a
    // signed 32-bit int. Its low eight bits then go through the rule of the row; otherwise the
    // value read takes their place.
    void normalizeText_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("read");
        QTest::addColumn<QString>("expected");
        // Any row: a number keeps its low eight bits, no number gives the value read.
        QTest::newRow("300 -> 44") << 2 << "300" << 17 << "44";
        // In two's complement -1 has all bits set, so its low byte is 255.
        QTest::newRow("-1 -> 255") << 2 << "-1" << 17 << "255";
        QTest::newRow("empty -> read") << 2 << "" << 17 << "17";
        QTest::newRow("1-2 -> read") << 2 << "1-2" << 17 << "17";
        QTest::newRow("lone minus -> read") << 2 << "-" << 17 << "17";
        QTest::newRow("double minus -> read") << 2 << "--5" << 17 << "17";
        QTest::newRow("letters -> read") << 2 << "1a" << 17 << "17";
        QTest::newRow("blank -> read") << 2 << " 5" << 17 << "17";
        QTest::newRow("leading zeros") << 2 << "007" << 17 << "7";
        // 2147483647 is 0x7FFFFFFF with low byte 0xFF. One more does not fit 32 bits, so the next
        // row falls back to the value read.
        QTest::newRow("int32 max") << 2 << "2147483647" << 17 << "255";
        QTest::newRow("int32 max + 1 -> read") << 2 << "2147483648" << 17 << "17";
        QTest::newRow("int32 min") << 2 << "-2147483648" << 17 << "0";
        QTest::newRow("int32 min - 1 -> read") << 2 << "-2147483649" << 17 << "17";
        QTest::newRow("many digits -> read") << 2 << QString(40, QLatin1Char('9')) << 17 << "17";
        QTest::newRow("minus zero") << 2 << "-0" << 17 << "0";
        QTest::newRow("byte rows keep 255") << 13 << "255" << 0 << "255";
        QTest::newRow("stability low keeps 255") << 7 << "255" << 0 << "255";
        // Address.
        QTest::newRow("address 127 stays") << 0 << "127" << 5 << "127";
        // The address keeps its low seven bits: 200 - 128 = 72.
        QTest::newRow("address 200 -> 72") << 0 << "200" << 5 << "72";
        QTest::newRow("address 1 stays") << 0 << "1" << 5 << "1";
        // 128 has none of the low seven bits set and becomes 0, which is refused as an address, so
        // the 5 read before stands.
        QTest::newRow("address 128 -> 0 -> read") << 0 << "128" << 5 << "5";
        QTest::newRow("address 0 -> read") << 0 << "0" << 5 << "5";
        QTest::newRow("address 256 -> 0 -> read") << 0 << "256" << 5 << "5";
        // The fallback is 0 as well here, so 0 is what remains.
        QTest::newRow("address 0 after a failed read") << 0 << "0" << 0 << "0";
        // Baud-rate code.
        QTest::newRow("baud 6 stays") << 1 << "6" << 3 << "6";
        // The code keeps its low three bits, and a 7 is then lowered to 6. So 100 (96 + 4) gives
        // 4, while 255 gives 7 and then 6.
        QTest::newRow("baud 7 -> 6") << 1 << "7" << 3 << "6";
        QTest::newRow("baud 8 -> 0") << 1 << "8" << 3 << "0";
        QTest::newRow("baud 100 -> 4") << 1 << "100" << 3 << "4";
        QTest::newRow("baud 255 -> 6") << 1 << "255" << 3 << "6";
        QTest::newRow("baud -1 -> 255 -> 6") << 1 << "-1" << 3 << "6";
        // The value read passes through the rule too: 9 is 8 + 1 and leaves 1.
        QTest::newRow("baud read as 9, no number -> 1") << 1 << "" << 9 << "1";
        // Gain, conversion rate, buffer, filtering.
        QTest::newRow("gain 9 -> 1") << 3 << "9" << 0 << "1";
        QTest::newRow("gain 7 stays") << 3 << "7" << 0 << "7";
        QTest::newRow("rate 5 -> 1") << 4 << "5" << 0 << "1";
        QTest::newRow("rate 3 stays") << 4 << "3" << 0 << "3";
        // A nonzero value becomes 1. Keeping just the lowest bit would turn this 2 into 0.
        QTest::newRow("buffer 2 -> 1") << 5 << "2" << 0 << "1";
        QTest::newRow("buffer 0 stays") << 5 << "0" << 1 << "0";
        QTest::newRow("buffer 255 -> 1") << 5 << "255" << 0 << "1";
        QTest::newRow("filter 15 -> 7") << 6 << "15" << 0 << "7";
        // Two steps in a row: 300 - 256 = 44, then the low three bits of 44 (40 + 4) give 4.
        QTest::newRow("filter 300 -> 44 -> 4") << 6 << "300" << 0 << "4";
    }
    void normalizeText() {
        QFETCH(int, row);
        QFETCH(QString, text);
        QFETCH(int, read);
        QFETCH(QString, expected);
        const QString once = NormalizeParamText(row, text, uint8_t(read));
        QCOMPARE(once, expected);
        QCOMPARE(NormalizeParamText(row, once, uint8_t(read)), once); // a second pass keeps it
        // Adding 0 promotes a narrow integer to int, since QCOMPARE wants the same type on both
        // sides.
        QCOMPARE(ParamTextValue(once).value_or(0) + 0, expected.toInt());
    }

    // The rule of the address row by itself still maps 128 to 0; only the window's
    // normalisation refuses that result.
    void addressRule() {
        QCOMPARE(int(ApplyRangeRule(ParamRowAddress, 128)), 0);
        QCOMPARE(int(ApplyRangeRule(ParamRowAddress, 200)), 72);
        QCOMPARE(int(ApplyRangeRule(ParamRowAddress, 127)), 127);
    }

    // The bytes go in low first, but the text shows the high byte first, as six padded hex digits
    // followed by the decimal value.
    void stabilityText_data() {
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("middle");
        QTest::addColumn<int>("high");
        QTest::addColumn<QString>("text");
        QTest::newRow("100000") << 0xA0 << 0x86 << 0x01 << "0x0186A0 (100000)";
        QTest::newRow("zeros") << 0 << 0 << 0 << "0x000000 (0)";
        QTest::newRow("all ones") << 0xFF << 0xFF << 0xFF << "0xFFFFFF (16777215)";
        QTest::newRow("low only") << 0x0F << 0 << 0 << "0x00000F (15)";
        QTest::newRow("high only") << 0 << 0 << 0xAB << "0xAB0000 (11206656)";
    }
    void stabilityText() {
        QFETCH(int, low);
        QFETCH(int, middle);
        QFETCH(int, high);
        QFETCH(QString, text);
        QCOMPARE(StabilityRangeText(uint8_t(low), uint8_t(middle), uint8_t(high)), text);
    }

    void stabilityEditText_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing changed") << 2 << 10 << "";
        QTest::newRow("other rows changed") << 6 << 1 << "";
        QTest::newRow("low changed") << 7 << 0xA1 << "0x0186A1 (100001)";
        // One edited byte is joined with the two unedited ones: 0x01, 0x00, 0xA0 is 65536 + 160 =
        // 65696.
        QTest::newRow("middle changed") << 8 << 0 << "0x0100A0 (65696)";
        QTest::newRow("high changed") << 9 << 0 << "0x0086A0 (34464)";
    }
    void stabilityEditText() {
        QFETCH(int, row);
        QFETCH(int, value);
        QFETCH(QString, text);
        ParamBytes edited = Read;
        edited[row] = uint8_t(value);
        QCOMPARE(StabilityEditText(Read, edited), text);
    }

    // The expected lists hold changed bytes only, as register and value, and their order is part
    // of the rule. User data goes first and the address last; closing is true in the rows that
    // write something.
    void writePlan_data() {
        QTest::addColumn<ParamBytes>("edited");
        QTest::addColumn<Writes>("writes");
        QTest::addColumn<bool>("closing");
        QTest::newRow("nothing changed: nothing sent") << Read << Writes{} << false;
        QTest::newRow("address 5 -> 7")
            << Bytes({7, 3, 10, 2, 1, 0, 4, 0xA0, 0x86, 0x01, 50, 11, 12, 13}) << Writes{{240, 7}}
            << true;
        QTest::newRow("every byte, fixed order")
            << Bytes({6, 4, 20, 3, 2, 1, 5, 1, 2, 3, 51, 21, 22, 23})
            << Writes{{251, 21}, {252, 22}, {253, 23}, {241, 4}, {243, 3}, {244, 2}, {245, 1},
                      {250, 51}, {242, 20}, {246, 5},  {247, 1}, {248, 2}, {249, 3}, {240, 6}}
            << true;
        QTest::newRow("address last, user data first")
            << Bytes({9, 3, 10, 2, 1, 0, 4, 0xA0, 0x86, 0x01, 50, 11, 12, 99})
            << Writes{{253, 99}, {240, 9}} << true;
        // A new value of 0 is written like another in these rows; it is the address row that
        // refuses it. Register 250 precedes 242 although its row comes later.
        QTest::newRow("delay after diagnostics")
            << Bytes({5, 3, 0, 2, 1, 0, 4, 0xA0, 0x86, 0x01, 0, 11, 12, 13})
            << Writes{{250, 0}, {242, 0}} << true;
        // An edited address of 0 differs from the 5 in Read but yields no write, and on its own it
        // does not set closing.
        QTest::newRow("address 0 is never written")
            << Bytes({0, 3, 10, 2, 1, 0, 4, 0xA0, 0x86, 0x01, 50, 11, 12, 13}) << Writes{} << false;
        QTest::newRow("address 0 with another change")
            << Bytes({0, 6, 10, 2, 1, 0, 4, 0xA0, 0x86, 0x01, 50, 11, 12, 13}) << Writes{{241, 6}}
            << true;
    }
    void writePlan() {
        QFETCH(ParamBytes, edited);
        QFETCH(Writes, writes);
        QFETCH(bool, closing);
        const ParamWritePlan plan = PlanParamWrites(Read, edited);
        Writes got;
        // Plain int pairs let QCOMPARE check the whole list at once, order included.
        for (const RegisterWrite& w : plan.writes) {
            got << qMakePair(int(w.reg), int(w.value));
        }
        QCOMPARE(got, writes);
        QCOMPARE(plan.closing, closing);
    }
};

// The rules need no application object, so this main creates none.
QTEST_APPLESS_MAIN(TestParamRules)
#include "tst_paramrules.moc"
