// Channel scales: the converter's form against 2·Vref / (gain·2^24) · 2^shift, refused scales,
// numbers as the operator types them, names kept plain, the settings that keep them between
// runs (a real file in a temporary folder), the "Масштаб каналов" window's table, and the
// unit the spectrum's noise density of overlaid channels is told in.
#include "ChannelScale.h"
#include "ChannelScaleSettings.h"
#include "ChannelScaleWindow.h"
#include "DensityUnit.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <array>
#include <cmath>
#include <limits>
#include <thread>

// Slots ending in _data fill a table of rows, and Qt Test runs the slot of the same name once for
// each row. The slots run in the order declared, and initTestCase goes first, so the settings path
// is already redirected when a later slot opens a file.
class TestChannelScale : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Redirects user-scope ini files into the temporary folder, so the test does not touch the
        // settings of whoever runs it. setPath has no effect on QSettings objects that already
        // exist, so it has to come before the first one is made.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
    }

    void codeVolts_data() {
        QTest::addColumn<double>("vref");
        QTest::addColumn<double>("gain");
        QTest::addColumn<int>("shift");
        QTest::addColumn<double>("code");
        // 8388607 is 2^23 - 1, the top code of a signed 24-bit reading, so the result falls one
        // code short of the 2.5 V reference.
        QTest::newRow("2.5 V, gain 1, full scale") << 2.5 << 1.0 << 0 << 8388607.0;
        QTest::newRow("2.5 V, gain 1, one code") << 2.5 << 1.0 << 0 << 1.0;
        // -524288 is -2^19, the lowest code left after a shift of 4. 5 / (128 · 2^24) · 16 · -2^19
        // gives -0.01953125 V, which is exactly -2.5 V / 128, so shift and range cancel out.
        QTest::newRow("2.5 V, gain 128, shift 4") << 2.5 << 128.0 << 4 << -524288.0;
        QTest::newRow("4.096 V, gain 64, shift 8") << 4.096 << 64.0 << 8 << 32767.0;
        QTest::newRow("1.2 V, gain 3, negative") << 1.2 << 3.0 << 2 << -12345.0;
        // A zero code cannot be checked by relative error, because the check would divide by the
        // expected 0. The row takes its own branch in codeVolts.
        QTest::newRow("1.2 V, gain 3, zero") << 1.2 << 3.0 << 2 << 0.0;
    }
    void codeVolts() {
        QFETCH(double, vref);
        QFETCH(double, gain);
        QFETCH(int, shift);
        QFETCH(double, code);
        // The formula as written, in long double.
        const long double perCode = 2.0L * vref / (gain * 16777216.0L) * std::pow(2.0L, shift);
        const long double expected = perCode * code;
        // Starts from a default scale and overwrites the fields the formula reads, so the first
        // check depends on the default for the offset alone.
        ChannelScale scale = DefaultChannelScale(0);
        scale.kind = ChannelScale::Kind::Reference;
        scale.vref = vref;
        scale.gain = gain;
        // One unit is one volt here, so ToUnits can be compared with the formula directly. The
        // second half of the test switches to microvolts.
        scale.unitVolts = 1.0;
        const double volts = scale.ToUnits(code, shift);
        if (code == 0.0) {
            QCOMPARE(volts, 0.0);
        } else {
            // The tolerance is relative because the rows span from a single code, about 3e-7 V, to
            // nearly 2.5 V. One absolute limit would be too loose for the first or too tight for
            // the last.
            QVERIFY2(std::fabs((volts - double(expected)) / double(expected)) <= 1e-12,
                     qPrintable(QString::number(volts, 'g', 17)));
        }
        // Microvolts are a million of them, with the offset added after.
        scale.unitVolts = 1e-6;
        // The offset is in display units, not volts: 3.0 means three microvolts, and it must not
        // be multiplied by the million.
        scale.offset = 3.0;
        const double microvolts = scale.ToUnits(code, shift);
        // The bound is relative to the value before the offset. The extra 1e-12 keeps the limit
        // above zero in the row with code 0, where the relative part vanishes and the result
        // should be 3.0.
        QVERIFY(std::fabs(microvolts - (double(expected) * 1e6 + 3.0)) <=
                1e-12 * std::fabs(double(expected) * 1e6) + 1e-12);
    }

    // The unit of the spectrum window's noise density: one unit for every channel shown, or
    // codes and why. Channel c has the unit of `units`' c-th letter ("-": the charts show
    // codes; "u": мкВ at 2.5 V and gain 2^c; "a": мА, 0.5 a code; "n": no unit).
    void densityUnitOfOverlaidChannels_data() {
        QTest::addColumn<QString>("units");
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<int>("shift");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("note");
        QTest::newRow("codes on the charts") << "--------" << QList<int>{0, 1} << 0 << "код"
                                             << "";
        // Three gains under one unit are still one unit. For channel 3 the gain is 8, so a code is
        // 5 / (8 · 2^24) · 16 · 1e6, about 0.596 мкВ.
        QTest::newRow("microvolts, shift 4") << "uuuuuuuu" << QList<int>{0, 3, 7} << 4 << "мкВ"
                                             << "";
        QTest::newRow("a falling scale") << "aaaaaaaa" << QList<int>{1, 2} << 0 << "мА"
                                         << "";
        // Seven channels have another unit, but channel 0 is the one shown. Channels off the chart
        // must neither force codes nor add a note.
        QTest::newRow("another unit not shown") << "uaaaaaaa" << QList<int>{0} << 0 << "мкВ"
                                                << "";
        // Mixed units fall back to codes, and the note names each differing unit once, in channel
        // order, although two of the three channels share мкВ.
        QTest::newRow("units differ") << "uuauuuuu" << QList<int>{0, 1, 2} << 0 << "код"
                                      << "у каналов разные единицы: мкВ, мА";
        // A channel without a unit counts as a unit of its own, told as "код", so it conflicts
        // with мкВ beside it.
        QTest::newRow("no unit beside a unit") << "nuuuuuuu" << QList<int>{0, 1} << 0 << "код"
                                               << "у каналов разные единицы: код, мкВ";
        // These channels have 3.0 units a code but no unit name. The density then stays in codes
        // with a factor of 1.0, and there is no note since nothing disagrees.
        QTest::newRow("no unit on all") << "nnnnnnnn" << QList<int>{0, 1} << 0 << "код"
                                        << "";
        // With an empty list there is no unit to agree on, so the result is plain codes without a
        // note.
        QTest::newRow("nothing shown") << "uauauaua" << QList<int>{} << 0 << "код"
                                       << "";
    }
    void densityUnitOfOverlaidChannels() {
        QFETCH(QString, units);
        QFETCH(QList<int>, shown);
        QFETCH(int, shift);
        QFETCH(QString, unit);
        QFETCH(QString, note);
        ChannelScales scales = DefaultChannelScales();
        // Holds pointers into `scales`, which therefore has to live until OverlaidDensityUnit has
        // returned. A null entry stands for a channel whose chart shows codes.
        std::array<const ChannelScale*, 8> given{};
        for (int c = 0; c < 8; ++c) {
            ChannelScale& scale = scales[size_t(c)];
            const QChar kind = units[c];
            if (kind == QLatin1Char('u')) {
                scale.kind = ChannelScale::Kind::Reference;
                // Only the gain varies by channel. The reference voltage and the size of the unit
                // stay at their defaults, and the expected 5.0 (twice 2.5 V) and 1e6 below rest on
                // those being 2.5 V and a microvolt.
                scale.gain = double(1 << c);
                scale.unit = QStringLiteral("мкВ");
            } else if (kind == QLatin1Char('a')) {
                scale.unitsPerCode = -0.5; // a falling scale: a density is a size
                scale.unit = QStringLiteral("мА");
            } else if (kind == QLatin1Char('n')) {
                // The factor differs from 1 on purpose: if it leaked into a density told in codes,
                // the comparison with 1.0 below would fail.
                scale.unitsPerCode = 3.0;
            }
            given[size_t(c)] = kind == QLatin1Char('-') ? nullptr : &scale;
        }
        const DensityUnit got =
            OverlaidDensityUnit(given, std::vector<int>(shown.begin(), shown.end()), shift);
        QCOMPARE(got.unit, unit);
        QCOMPARE(got.note, note);
        // Goes over all eight channels, not just the shown ones: a channel that is not shown must
        // keep the neutral factor 1.0, and so must every channel when the unit falls back to
        // codes.
        for (int c = 0; c < 8; ++c) {
            // Microvolts of a code: 2 * 2.5 V / (gain * 2^24) * 2^shift.
            const double expected =
                unit == QStringLiteral("мкВ") && shown.contains(c)
                    ? 5.0 / (double(1 << c) * 16777216.0) * std::ldexp(1.0, shift) * 1e6
                : unit == QStringLiteral("мА") && shown.contains(c) ? 0.5
                                                                    : 1.0;
            // The expected value is built from the formula and not from the scale object, so an
            // error in the scale's own arithmetic would not cancel out. QCOMPARE on doubles allows
            // a tiny relative difference.
            QCOMPARE(got.unitsPerCode[size_t(c)], expected);
        }
    }

    void refusals_data() {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addColumn<bool>("reference");
        QTest::addColumn<double>("perCode");
        QTest::addColumn<double>("vref");
        QTest::addColumn<double>("gain");
        QTest::addColumn<double>("offset");
        QTest::addColumn<QString>("why"); // part of the refusal; empty: accepted
        QTest::newRow("codes") << false << 1.0 << 2.5 << 1.0 << 0.0 << "";
        // A negative factor is legal, since a sensor's reading may fall as the code rises. Zero is
        // refused, as it would flatten the channel to its offset.
        QTest::newRow("negative per code") << false << -0.5 << 2.5 << 1.0 << 7.0 << "";
        QTest::newRow("zero per code") << false << 0.0 << 2.5 << 1.0 << 0.0 << "единиц на код";
        QTest::newRow("NaN per code") << false << nan << 2.5 << 1.0 << 0.0 << "единиц на код";
        QTest::newRow("inf per code") << false << inf << 2.5 << 1.0 << 0.0 << "единиц на код";
        QTest::newRow("NaN offset") << false << 1.0 << 2.5 << 1.0 << nan << "смещение";
        // In the converter's form the number per code is derived from vref and gain, so the 0.0 in
        // that field must not cause a refusal. The direct rows do not depend on vref and gain in
        // the same way.
        QTest::newRow("converter") << true << 0.0 << 2.5 << 64.0 << 0.0 << "";
        QTest::newRow("zero vref") << true << 1.0 << 0.0 << 1.0 << 0.0 << "опорное";
        QTest::newRow("inf vref") << true << 1.0 << inf << 1.0 << 0.0 << "опорное";
        QTest::newRow("zero gain") << true << 1.0 << 2.5 << 0.0 << 0.0 << "усиление";
        QTest::newRow("NaN gain") << true << 1.0 << 2.5 << nan << 0.0 << "усиление";
        // Vref and gain are both finite and positive, yet 2e-300 / (1e300 · 2^24) is far below the
        // smallest double and becomes 0. The refusal has to look at the derived size of a code as
        // well as at each field.
        QTest::newRow("vanishing code") << true << 1.0 << 1e-300 << 1e300 << 0.0 << "код";
    }
    void refusals() {
        QFETCH(bool, reference);
        QFETCH(double, perCode);
        QFETCH(double, vref);
        QFETCH(double, gain);
        QFETCH(double, offset);
        QFETCH(QString, why);
        ChannelScale scale = DefaultChannelScale(2);
        scale.kind = reference ? ChannelScale::Kind::Reference : ChannelScale::Kind::Direct;
        scale.unitsPerCode = perCode;
        scale.vref = vref;
        scale.gain = gain;
        scale.offset = offset;
        const QString refusal = ChannelScaleRefusal(scale);
        if (why.isEmpty()) {
            QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
            // An accepted scale must also give a finite value for a large code at the largest
            // shift the tests use, so passing the refusal is enough to draw with it.
            QVERIFY(std::isfinite(scale.ToUnits(8388607, 8)));
        } else {
            // Compares a fragment of the message, which tells which field was blamed but leaves
            // the rest of the wording free to change.
            QVERIFY2(refusal.contains(why), qPrintable(refusal));
        }
    }

    void numbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("point") << "2.5" << true << 2.5;
        // Both decimal signs are read, and spaces around the number are dropped. Spaces inside it
        // are not, as the "grouped" row shows.
        QTest::newRow("comma") << " 2,5 " << true << 2.5;
        QTest::newRow("exponent") << "1,5e-7" << true << 1.5e-7;
        QTest::newRow("negative") << "-3" << true << -3.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("nan") << "nan" << false << 0.0;
        QTest::newRow("inf") << "inf" << false << 0.0;
        // 1e999 is beyond the largest double, about 1.8e308. It must be refused rather than read
        // as infinity.
        QTest::newRow("overflow") << "1e999" << false << 0.0;
        QTest::newRow("words") << "два" << false << 0.0;
        QTest::newRow("two points") << "1.2.3" << false << 0.0;
        QTest::newRow("grouped") << "1 000" << false << 0.0;
    }
    void numbers() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        const std::optional<double> got = ParseScaleNumber(text);
        QCOMPARE(got.has_value(), ok);
        // In the refused rows `value` is a filler, and dereferencing an empty optional would be
        // undefined.
        if (ok) {
            QCOMPARE(*got, value);
        }
    }

    void plainText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        QTest::newRow("unit") << "мкВ"
                              << "мкВ";
        // The text is kept as typed and not stripped or escaped, so whoever displays it must treat
        // it as plain text and not as rich text.
        QTest::newRow("markup stays text") << "<b>мВ</b>"
                                           << "<b>мВ</b>";
        // Each control character becomes one space and runs are not merged: \n gives one space,
        // \r\t gives two.
        QTest::newRow("line breaks") << "a\nb\r\tc"
                                     << "a b  c";
        QTest::newRow("ends") << "  Канал  "
                              << "Канал";
        // Names are cut at 40 characters, so 50 come back as the first 40 instead of being
        // refused.
        QTest::newRow("long") << QString(50, QLatin1Char('x')) << QString(40, QLatin1Char('x'));
    }
    void plainText() {
        QFETCH(QString, text);
        QFETCH(QString, plain);
        QCOMPARE(PlainScaleText(text), plain);
    }

    void gainTable_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<double>>("gains"); // empty: refused
        QTest::addColumn<int>("registerByte");
        QTest::addColumn<double>("gain"); // 0: none for that byte
        // The position in the list is the register code: code 7 picks the eighth entry, 128.
        QTest::newRow("powers of two") << "1, 2, 4, 8, 16, 32, 64, 128"
                                       << QList<double>{1, 2, 4, 8, 16, 32, 64, 128} << 7 << 128.0;
        // 0xF9 is 1111 1001 in binary. Its low three bits are 001, so the second entry, 2, is
        // taken and the upper bits are ignored.
        QTest::newRow("low bits only")
            << "1 2 4 8 16 32 64 128" << QList<double>{1, 2, 4, 8, 16, 32, 64, 128} << 0xF9 << 2.0;
        // With semicolons between the numbers a comma inside one is a decimal sign, so "1,5" is
        // one gain and not two. In the first row the comma followed by a space separates.
        QTest::newRow("decimal commas")
            << "1; 1,5; 2,25" << QList<double>{1, 1.5, 2.25} << 2 << 2.25;
        // A table may be shorter than eight entries. Code 5 has no entry among two, and the answer
        // is an empty optional, not a neighbouring gain.
        QTest::newRow("code not stated") << "1, 2" << QList<double>{1, 2} << 5 << 0.0;
        // Three bits address eight codes, so a ninth gain could never be selected and the whole
        // list is refused.
        QTest::newRow("nine") << "1 2 3 4 5 6 7 8 9" << QList<double>{} << 0 << 0.0;
        // One bad entry refuses the whole list. Dropping just that entry would shift the later
        // gains onto wrong codes.
        QTest::newRow("zero") << "1, 0" << QList<double>{} << 0 << 0.0;
        QTest::newRow("negative") << "-1" << QList<double>{} << 0 << 0.0;
        QTest::newRow("word") << "один" << QList<double>{} << 0 << 0.0;
        QTest::newRow("empty") << "" << QList<double>{} << 0 << 0.0;
    }
    void gainTable() {
        QFETCH(QString, text);
        QFETCH(QList<double>, gains);
        QFETCH(int, registerByte);
        QFETCH(double, gain);
        QString refusal;
        const std::optional<GainTable> table = ParseGainTable(text, &refusal);
        QCOMPARE(table.has_value(), !gains.isEmpty());
        // The refused rows end here: there must be a reason to show the operator, and there is no
        // table to look anything up in.
        if (!table) {
            QVERIFY(!refusal.isEmpty());
            return;
        }
        QCOMPARE(QList<double>(table->begin(), table->end()), gains);
        const std::optional<double> got = GainOfRegister(*table, uint8_t(registerByte));
        // Zero can stand for "no gain" because the parser refuses a table that holds a zero.
        QCOMPARE(got.value_or(0.0), gain);
        // Its text reads back as the same table.
        QCOMPARE(ParseGainTable(GainTableText(*table)), table);
    }

    // The gain register read through the window's reader fills the gain field by the table.
    void windowGainFromBoard() {
        ChannelScaleWindow window(DefaultChannelScales(), 0);
        window.show();
        int asked = 0;
        // The reader joins its thread before returning, so `done` runs on another thread while the
        // window's thread is blocked in the join. The window has to pass the answer on without
        // waiting for its own thread, or both would hang.
        window.SetGainReader(
            [&asked](std::function<void(std::optional<uint8_t>)> done) {
                ++asked;
                // The answer from another thread, as the line's owner gives it.
                std::thread([done] { done(uint8_t(0x0D)); }).join();
            },
            GainTable{1, 2, 4, 8, 16, 32, 64, 128});
        QCOMPARE(window.edGainTable->text(), QStringLiteral("1, 2, 4, 8, 16, 32, 64, 128"));
        QTest::mouseClick(window.ButtonGainFromBoard, Qt::LeftButton);
        // The answer may arrive through the event loop, so this comparison keeps processing events
        // until the text matches or time runs out. 0x0D ends in the bits 101, code 5, and the
        // sixth entry is 32.
        QTRY_COMPARE(window.edGain->text(), QStringLiteral("32"));
        QCOMPARE(asked, 1);
        // The button has to be usable again after an answer, so that the register can be read a
        // second time.
        QVERIFY(window.ButtonGainFromBoard->isEnabled());
        // Without a reader (a run owns the port) the button is off.
        window.SetGainReader({}, {});
        QVERIFY(!window.ButtonGainFromBoard->isEnabled());
    }

    // Kept between runs; a hand-spoiled channel falls back to its default, the others stay.
    void settingsKeepScales() {
        const QString file = dir_.filePath(QStringLiteral("scales.ini"));
        ChannelScales scales = DefaultChannelScales();
        scales[0].kind = ChannelScale::Kind::Reference;
        scales[0].vref = 4.096;
        scales[0].gain = 64;
        scales[0].unit = QStringLiteral("мкВ");
        scales[1].unitsPerCode = 0.25;
        scales[1].offset = -1.5;
        scales[1].name = QStringLiteral("Термопара");
        scales[1].unit = QStringLiteral("°C");
        // Differs from the default so that the fallback is visible later: if the spoiled channel
        // kept any of this, the comparison with the default would fail.
        scales[2].unitsPerCode = 3;
        {
            // The inner scope ends the QSettings object, which writes its changes to the file. The
            // next block then reads with a fresh object.
            QSettings settings(file, QSettings::IniFormat);
            SaveChannelScales(settings, scales);
        }
        {
            QSettings settings(file, QSettings::IniFormat);
            QCOMPARE(LoadChannelScales(settings), scales);
            // Keys count channels from 1, so "scales/3" is scales[2]. The three edits spoil a
            // channel in different ways: a refused number, an unknown kind and a gain that is not
            // a number.
            settings.setValue(QStringLiteral("scales/3/unitsPerCode"), 0.0);
            settings.setValue(QStringLiteral("scales/4/kind"), QStringLiteral("magic"));
            settings.setValue(QStringLiteral("scales/5/gain"), QStringLiteral("много"));
            settings.sync();
        }
        QSettings settings(file, QSettings::IniFormat);
        const ChannelScales loaded = LoadChannelScales(settings);
        QCOMPARE(loaded[0], scales[0]);
        QCOMPARE(loaded[1], scales[1]);
        // A spoiled channel goes back to its default as a whole. Channels 0 and 1 above show that
        // the damage does not spread to their neighbours.
        QCOMPARE(loaded[2], DefaultChannelScale(2));
        QCOMPARE(loaded[3], DefaultChannelScale(3));
        QCOMPARE(loaded[4], DefaultChannelScale(4));
        // The program's own file is the one QSettings::setPath points at.
        SaveChannelScales(*OpenProgramSettings(), scales);
        QVERIFY(QFile::exists(dir_.filePath(QStringLiteral("Quillon/quillon.ini"))));
        QCOMPARE(LoadChannelScales(*OpenProgramSettings()), scales);
    }

    // The one click fills every row with the converter's form at the shown shift; "OK" takes it.
    void windowOneClick() {
        ChannelScaleWindow window(DefaultChannelScales(), 4);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.edVref->setText(QStringLiteral("2,5"));
        window.edGain->setText(QStringLiteral("128"));
        window.cbUnit->setCurrentText(QStringLiteral("мкВ"));
        QTest::mouseClick(window.ButtonAllChannels, Qt::LeftButton);
        // 5 V / (128 · 2^24) · 2^4 · 1e6 is about 0.03725 мкВ a code: the shift makes each shown
        // code 16 converter codes wide.
        const double perCode = 2.0 * 2.5 / (128.0 * 16777216.0) * 16.0 * 1e6;
        for (int c = 0; c < ScaledChannelCount; ++c) {
            const double shown =
                *ParseScaleNumber(window.ScaleTable->item(c, ScaleColPerCode)->text());
            // Looser than the 1e-12 asked of the scale itself further down, since this number has
            // been through the table's text and back.
            QVERIFY(std::fabs(shown - perCode) <= 1e-11 * perCode);
            QCOMPARE(window.ScaleTable->item(c, ScaleColUnit)->text(), QStringLiteral("мкВ"));
        }
        // One row typed over becomes a plain number; the offset goes with it.
        window.ScaleTable->item(6, ScaleColPerCode)->setText(QStringLiteral("0,5"));
        window.ScaleTable->item(6, ScaleColOffset)->setText(QStringLiteral("-2"));
        window.ScaleTable->item(7, ScaleColName)->setText(QStringLiteral("Опора\nплаты"));
        window.accept();
        QCOMPARE(window.result(), int(QDialog::Accepted));
        const ChannelScales& got = window.Scales();
        QCOMPARE(got[0].kind, ChannelScale::Kind::Reference);
        // The untouched row keeps vref and gain rather than the number printed in its cell. That
        // is why the kind is still Reference and the tighter tolerance holds.
        QVERIFY(std::fabs(got[0].UnitsPerCode(4) / perCode - 1.0) <= 1e-12);
        QCOMPARE(got[6].kind, ChannelScale::Kind::Direct);
        // 0.5 · 10 - 2 = 3.0. The shift of 4 passed in changes nothing in the direct form, as the
        // number typed is already per shown code.
        QCOMPARE(got[6].ToUnits(10, 4), 3.0);
        // The line break typed into the name has become a space, the same result as PlainScaleText
        // gives.
        QCOMPARE(got[7].name, QStringLiteral("Опора платы"));
    }

    // A zero, a word or an infinity is refused with the channel named; nothing is taken.
    void windowRefuses_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("why");
        QTest::newRow("zero per code") << int(ScaleColPerCode) << "0"
                                       << "Канал 3: число единиц";
        QTest::newRow("word per code") << int(ScaleColPerCode) << "abc"
                                       << "Канал 3: число единиц";
        // This text overflows a double. It has to be refused like a word and must not enter the
        // scale as infinity.
        QTest::newRow("inf per code") << int(ScaleColPerCode) << "1e999"
                                      << "Канал 3: число единиц";
        QTest::newRow("offset") << int(ScaleColOffset) << "nan"
                                << "Канал 3: смещение";
    }
    void windowRefuses() {
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(QString, why);
        const ChannelScales before = DefaultChannelScales();
        ChannelScaleWindow window(before, 0);
        // Row 2 is the third channel, and the refusal counts from 1, hence "Канал 3" in the
        // expected texts.
        window.ScaleTable->item(2, column)->setText(text);
        QString refusal;
        QVERIFY(!window.TableScales(&refusal).has_value());
        QVERIFY2(refusal.startsWith(why), qPrintable(refusal));
        // Reading the table only reports a refusal. The scales the window hands out must still be
        // those it was opened with.
        QCOMPARE(window.Scales(), before);
    }

    // The one click with a zero gain leaves the table as it was.
    void windowRefusesZeroGain() {
        ChannelScaleWindow window(DefaultChannelScales(), 0);
        window.show();
        window.edGain->setText(QStringLiteral("0"));
        // The timer is set before the click because the message box runs its own event loop, and
        // the click does not return until the box is closed. Set after the click, it would never
        // start and the test would hang.
        QTimer::singleShot(0, [] {
            // The message box the click opens, closed as the operator would.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(w)) {
                    QVERIFY(box->text().contains(QStringLiteral("усиление")));
                    box->accept();
                }
            }
        });
        QTest::mouseClick(window.ButtonAllChannels, Qt::LeftButton);
        // "1" and an empty unit are the default scale of plain codes, so the refused click has not
        // filled in even the first row.
        QCOMPARE(window.ScaleTable->item(0, ScaleColPerCode)->text(), QStringLiteral("1"));
        QCOMPARE(window.ScaleTable->item(0, ScaleColUnit)->text(), QString());
    }

private:
    // One folder for the whole run: initTestCase points QSettings at it and settingsKeepScales
    // writes there. It is deleted together with this object.
    QTemporaryDir dir_;
};

// Creates a QApplication, which the windows, mouse clicks and timers in these tests need.
QTEST_MAIN(TestChannelScale)
#include "tst_channelscale.moc"
