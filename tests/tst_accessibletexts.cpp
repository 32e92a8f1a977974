// The texts a screen reader gets where the screen shows something else: joined captions,
// chart descriptions and the readings of the settings grid's cells.
#include "AccessibleTexts.h"
#include "ParamRules.h"

#include <QTest>

// Checks the spoken texts as plain functions of their input, with no window built. Each _data slot
// fills a table, and Qt Test runs the slot of the same name once per row, fetching the columns by
// name and type; the last test needs no table and goes through the parameter rows itself.
class TestAccessibleTexts : public QObject {
    Q_OBJECT
private slots:
    void joinedCaption_data() {
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QString>("caption");
        QTest::newRow("colon of the lower line left off")
            << QStringList{"Количество опросов", "в секунду:"} << "Количество опросов в секунду";
        QTest::newRow("colon and a trailing blank")
            << QStringList{"Адрес", "прибора: "} << "Адрес прибора";
        // Without a colon the blank at the end must still go, so trimming can't depend on finding
        // one.
        QTest::newRow("trailing blank only")
            << QStringList{"Показывать", "оглавления "} << "Показывать оглавления";
        QTest::newRow("brackets and inner comma kept")
            << QStringList{"Задержка", "(Sleep), мс:"} << "Задержка (Sleep), мс";
        QTest::newRow("no colon") << QStringList{"Поразрядный", "сдвиг значений на"}
                                  << "Поразрядный сдвиг значений на";
        // Blanks go at both ends of a part and also before the colon, so "  порта :" ends as
        // "порта".
        QTest::newRow("runs of blanks collapsed")
            << QStringList{"  Выбор ", "  порта :"} << "Выбор порта";
        QTest::newRow("one line") << QStringList{"Пуск"} << "Пуск";
        QTest::newRow("nothing") << QStringList{} << "";
        // Blank parts must not leave the joining space behind as a caption.
        QTest::newRow("a blank caption is no caption") << QStringList{" ", ""} << "";
    }
    void joinedCaption() {
        QFETCH(QStringList, parts);
        QTEST(JoinedCaption(parts), "caption");
    }

    void chartDescription_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("firstX");
        QTest::addColumn<double>("lastX");
        QTest::addColumn<double>("minY");
        QTest::addColumn<double>("maxY");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << 0 << 0.0 << 0.0 << 0.0 << 0.0 << "Нет данных";
        // A single point gets the singular wording, with no range from 7 to 7.
        QTest::newRow("one point") << 1 << 7.0 << 7.0 << -3.0 << -3.0 << "Отсчёт 7, значение -3";
        QTest::newRow("live window") << 200 << 1000.0 << 1199.0 << -5.0 << 17.0
                                     << "Отсчёты с 1000 по 1199, значения от -5 до 17";
        // Equal extremes are told as one value, while the rows still read as a range.
        QTest::newRow("flat") << 3 << 0.0 << 2.0 << 5.0 << 5.0
                              << "Отсчёты с 0 по 2, все значения 5";
        // Rows 0 to 1200000 inclusive make 1200001 points. The figures must come out digit by
        // digit: a six-digit general format would say 1.2e+06.
        QTest::newRow("full store, full scale")
            << 1200001 << 0.0 << 1200000.0 << -8388608.0 << 8388607.0
            << "Отсчёты с 0 по 1200000, значения от -8388608 до 8388607";
        QTest::newRow("points from a file keep their fractions")
            << 2 << -1.5 << 2.25 << 0.125 << 2.75
            << "Отсчёты с -1.5 по 2.25, значения от 0.125 до 2.75";
        // 1e20 is past the 64-bit integer range, so converting it to an integer would be
        // undefined; such numbers are expected in exponent form, while the 3 beside them stays
        // plain.
        QTest::newRow("numbers beyond whole-number range")
            << 2 << 0.0 << 1e20 << -1e16 << 3.0 << "Отсчёты с 0 по 1e+20, значения от -1e+16 до 3";
    }
    void chartDescription() {
        QFETCH(int, count);
        QFETCH(double, firstX);
        QFETCH(double, lastX);
        QFETCH(double, minY);
        QFETCH(double, maxY);
        QTEST(ChartDescription(ChartSpan{count, firstX, lastX, minY, maxY}), "text");
    }

    // nameCell is what the grid's name column shows. When it equals ParamName(row) or is empty it
    // adds nothing to the reading; other text, here the stability range, follows the value after a
    // comma.
    void paramCellText_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("nameCell");
        QTest::addColumn<QString>("text");
        QTest::newRow("name and value") << 0 << "5" << ParamName(0) << "Адрес устройства в сети: 5";
        // With no value the colon goes too, leaving the name alone.
        QTest::newRow("no value after a failed read")
            << 1 << "" << ParamName(1) << "Скорость передачи данных";
        QTest::newRow("value as typed, blanks trimmed")
            << 11 << " 200 " << ParamName(11) << "User data 1: 200";
        QTest::newRow("first byte of the stability range")
            << 7 << "160" << ParamName(7)
            << "Диапазон определения стабильности сигнала, младший байт: 160";
        // Rows 7, 8 and 9 hold the range's bytes, lowest first: 160 + 134 * 256 + 1 * 65536 =
        // 100000, or 0x0186A0.
        QTest::newRow("second byte with the range as read")
            << 8 << "134"
            << "0x0186A0 (100000)"
            << "Диапазон определения стабильности сигнала, средний байт: 134, 0x0186A0 (100000)";
        QTest::newRow("third byte, range unchanged")
            << 9 << "1"
            << ""
            << "Диапазон определения стабильности сигнала, старший байт: 1";
        // Raising the third byte from 1 to 2 adds 65536 to the range: 100000 becomes 165536.
        QTest::newRow("third byte with the range as edited")
            << 9 << "2"
            << "0x0286A0 (165536)"
            << "Диапазон определения стабильности сигнала, старший байт: 2, 0x0286A0 (165536)";
    }
    void paramCellText() {
        QFETCH(int, row);
        QFETCH(QString, value);
        QFETCH(QString, nameCell);
        QTEST(ParamCellText(row, value, nameCell), "text");
    }

    // Every row has a spoken name, and no two rows share one.
    void everyRowHasItsOwnName() {
        QStringList names;
        for (int row = 0; row < ParamCount; ++row) {
            const QString name = ParamSpokenRowName(row);
            QVERIFY2(!name.trimmed().isEmpty(), qPrintable(QString::number(row)));
            // Compared with the names of earlier rows only, which still covers every pair; the
            // failure message shows the repeated name.
            QVERIFY2(!names.contains(name), qPrintable(name));
            names << name;
        }
    }
};

QTEST_MAIN(TestAccessibleTexts)
#include "tst_accessibletexts.moc"
