// Units and time on the real main window after a run against the simulated board on a real
// pseudo-terminal: codes and sample numbers by default; the units switch (key and menu) puts
// the value axes, the readout and the statistics in microvolts; the time switch labels the
// sample axis in seconds, shades the spell in which the board fell silent and puts the time in
// the readout; "Экспорт CSV…" writes what the charts show to a real file.
#include "ChannelScale.h"
#include "ChartReadout.h"
#include "FileDialogs.h"
#include "MainWindowFixture.h"
#include "MappedAxisTicker.h"
#include "PtyBoard.h"
#include "QuillonTestMain.h"
#include "RowTimes.h"
#include "SilentSpellBands.h"
#include "StatisticsWindow.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QFile>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <qcustomplot.h>

namespace {

bool Mapped(const QCPAxis* axis) {
    return dynamic_cast<const MappedAxisTicker*>(axis->ticker().data()) != nullptr;
}

double LabelNumber(QString label) {
    label.replace(QLatin1Char(','), QLatin1Char('.')).remove(QChar(0xA0)).remove(QLatin1Char(' '));
    return label.toDouble();
}

ChannelScales MicrovoltScales() {
    ChannelScales scales = DefaultChannelScales();
    for (ChannelScale& scale : scales) {
        scale.kind = ChannelScale::Kind::Reference;
        scale.vref = 2.5;
        scale.gain = 1.0;
        scale.unitVolts = 1e-6;
        scale.unit = QStringLiteral("мкВ");
    }
    return scales;
}

} // namespace

class TestUnitsView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(settingsDir_.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());
    }

    void unitsAndTimeAfterARun() {
        PtyBoard board;
        QVERIFY(board.ok());
        std::unique_ptr<TFormQuillon> form = OpenMainWindow();
        UsePort(*form, board.path());
        PollFast(*form);
        form->BitBtnPuskStop->click();
        QTRY_VERIFY_WITH_TIMEOUT(KolDataGraph.load() >= 30, 30000);
        // Silent for a good many poll periods, then answering again.
        board.setSilent(true);
        QTest::qWait(400);
        board.setSilent(false);
        const int32_t silentAfter = KolDataGraph.load();
        QTRY_VERIFY_WITH_TIMEOUT(KolDataGraph.load() >= silentAfter + 30, 30000);
        form->BitBtnPuskStop->click();
        QVERIFY(WaitIdle(*form, 30000));
        QTRY_COMPARE_WITH_TIMEOUT(form->Series(1).Count(), int(KolDataGraph.load()), 30000);
        const int32_t rows = KolDataGraph.load();
        TChart* chart = form->Chart(1);
        QCustomPlot* plot = chart->plot();

        // The defaults: codes and sample numbers, no bands, the readout as it was.
        QVERIFY(!Mapped(plot->yAxis) && !Mapped(plot->xAxis));
        QCOMPARE(SpellBandCount(plot), 0);
        ReadoutValues one;
        one.count = 1;
        one.firstX = one.lastX = 5;
        for (int c = 0; c < 8; ++c) {
            one.any[size_t(c)] = true;
            one.min[size_t(c)] = one.max[size_t(c)] = DataGraph[c][5];
        }
        const QString codes = MakeReadoutText(one).shown;
        QVERIFY(!codes.contains(QStringLiteral("мкВ")) && !codes.contains(QStringLiteral(" с")));

        // Units by the key: the value axis labels are the scale of the codes under them.
        form->SetChannelScales(MicrovoltScales());
        form->activateWindow();
        QTest::keyClick(form.get(), Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(form->ChartValueUnits(), ValueUnits::Scaled);
        QVERIFY(form->NVEdinicah->isChecked());
        QVERIFY(Mapped(plot->yAxis));
        plot->replot();
        const QVector<double> ticks = plot->yAxis->tickVector();
        const QVector<QString> labels = plot->yAxis->tickVectorLabels();
        QVERIFY(ticks.size() >= 2);
        const ChannelScale& scale = form->ChannelScalesOfCharts()[0];
        const int shift = form->ChartValuesShift();
        for (int i = 0; i < ticks.size(); ++i) {
            const double shown = scale.ToUnits(ticks[i], shift);
            QVERIFY2(std::fabs(LabelNumber(labels[i]) - shown) <=
                         1e-6 * std::max(1.0, std::fabs(shown)),
                     qPrintable(labels[i]));
        }
        const QString inUnits = MakeReadoutText(one).shown;
        QVERIFY2(inUnits.contains(QStringLiteral("мкВ")), qPrintable(inUnits));
        const double microvolts =
            double(DataGraph[0][5]) * 2.5 / 8388608.0 * std::pow(2.0, shift) * 1e6;
        QVERIFY2(inUnits.contains(QLocale().toString(microvolts, 'g', 7)), qPrintable(inUnits));
        // The statistics in microvolts too.
        form->NStatisticsClick();
        auto* statistics = form->findChild<StatisticsWindow*>();
        QVERIFY(statistics != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(
            statistics->StatisticsTable->model()->index(0, 1).data().toString().endsWith(
                QStringLiteral("мкВ")),
            10000);
        statistics->close();

        // Time by the key: seconds under the samples, the silent spell shaded, the time in the
        // readout.
        QTest::keyClick(form.get(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(form->TimeAxis());
        QVERIFY(Mapped(plot->xAxis));
        plot->replot();
        const QVector<double> xTicks = plot->xAxis->tickVector();
        const QVector<QString> xLabels = plot->xAxis->tickVectorLabels();
        QVERIFY(xTicks.size() >= 2);
        const RowTimeline timeline = form->ChartTimeline();
        QCOMPARE(timeline.Rows(), rows);
        for (int i = 0; i < xTicks.size(); ++i) {
            QVERIFY2(std::fabs(LabelNumber(xLabels[i]) - timeline.SecondsAt(xTicks[i])) < 1e-6,
                     qPrintable(xLabels[i]));
        }
        QVERIFY(SpellBandCount(plot) >= 1);
        QCOMPARE(SpellBandCount(form->Chart(8)->plot()), SpellBandCount(plot));
        const QString timed = MakeReadoutText(one).name;
        QVERIFY2(timed.contains(QStringLiteral(" с)")), qPrintable(timed));

        // "Экспорт CSV…": the charts' points with their times, in microvolts.
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("run.csv"));
        TFileDialog::ExecuteHook = [&name](TFileDialog& dialog) {
            dialog.FileName = name;
            return true;
        };
        form->NEksportCsv->trigger();
        TFileDialog::ExecuteHook = nullptr;
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), rows + 2);
        QVERIFY(lines[0].startsWith("sample,time_s,Канал 1 (мкВ),"));
        const QList<QByteArray> row5 = lines[6].split(',');
        QCOMPARE(row5[0], QByteArray("5"));
        QCOMPARE(qint64(std::llround(row5[1].toDouble() * 1e6)), RowTimes::instance().Micros(5));
        QVERIFY(std::fabs(row5[2].toDouble() - microvolts) <= 1e-9 * std::fabs(microvolts) + 1e-12);

        // Both off again by the menu: the defaults back.
        form->NVEdinicah->trigger();
        form->NOsVremeni->trigger();
        QVERIFY(!Mapped(plot->yAxis) && !Mapped(plot->xAxis));
        QCOMPARE(SpellBandCount(plot), 0);
        QCOMPARE(MakeReadoutText(one).shown, codes);
        QVERIFY(CloseMainWindow(form, 30000));
    }

private:
    QTemporaryDir settingsDir_;
};

QUILLON_TEST_MAIN(TestUnitsView)
#include "tst_unitsview.moc"
