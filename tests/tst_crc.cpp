/*
 * Checks Crc8 against fixed checksums for empty input, single bytes, short frames and longer runs.
 * The table rows feed one test, which compares each result as an int, and a second test covers
 * lengths of zero and below.
 */
#include "Ucrc.h"
#include <QTest>

class TestCrc : public QObject {
    Q_OBJECT
private slots:
    void workedValues_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("checksum");
        QTest::newRow("none") << QByteArray() << 0x0F;
        QTest::newRow("00") << QByteArray::fromHex("00") << 0x41;
        // Empty input gives 0F, so a first byte equal to it brings the checksum to 00, while a 00
        // byte gives 41.
        QTest::newRow("0F") << QByteArray::fromHex("0F") << 0x00;
        QTest::newRow("write request body") << QByteArray::fromHex("01D017") << 0xB2;
        QTest::newRow("reversed order") << QByteArray::fromHex("17D001") << 0x69;
        QTest::newRow("poll request") << QByteArray::fromHex("81D017") << 0xD0;
        QTest::newRow("config read") << QByteArray::fromHex("81F00D") << 0xF2;
        QTest::newRow("closing command") << QByteArray::fromHex("01FF02") << 0xC9;
        QTest::newRow("abc") << QByteArray("abc") << 0x1D;
        QTest::newRow("123456789") << QByteArray("123456789") << 0xAB;
        // Bytes 81 D0 17 give D0 in the poll request row, and appending that D0 brings the result
        // to 00.
        QTest::newRow("frame with its own checksum") << QByteArray::fromHex("81D017D0") << 0x00;
        QTest::newRow("26 zero bytes") << QByteArray(26, '\0') << 0x3F;
    }
    void workedValues() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, checksum);
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
        QCOMPARE(int(Crc8(data, int32_t(bytes.size()))), checksum);
    }

    void nonPositiveLengthReadsNothing() {
        // A null pointer proves no byte is read.
        QCOMPARE(int(Crc8(nullptr, 0)), 0x0F);
        QCOMPARE(int(Crc8(nullptr, -5)), 0x0F);
    }
};

QTEST_APPLESS_MAIN(TestCrc)
#include "tst_crc.moc"
