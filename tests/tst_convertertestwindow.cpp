// The spectrum window over the main window's charts: opened from the popup menu and its key,
// the sine-wave figures of a known run read through the accessibility tree against the
// analysis of the same samples, a long run analysed off the GUI thread, the cursor readout,
// the live refresh (the fit and the Allan deviation from a thread of their own), a
// loaded file without a time base, and the unit of the noise density of overlaid channels.
#include "ChannelAnalysis.h"
#include "ChannelScale.h"
#include "ConverterTestWindow.h"
#include "DataFile.h"
#include "FftPlans.h"
#include "FileDialogs.h"
#include "ModalMessages.h"
#include "QuillonTestMain.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <qcustomplot.h>

namespace {

// Channel 1: 65 whole cycles of a sine with a third harmonic and some noise; channel 2
// flat; channel 3 noise; the rest slower sines.
int32_t Known(int c, int32_t r, int32_t rows) {
    const double x = 2.0 * std::numbers::pi * 65.0 * r / rows;
    uint32_t h = uint32_t(r) * 2654435761u ^ uint32_t(c) * 40503u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    const double wobble = double(int(h % 201) - 100) / 10.0; // white, within ±10
    switch (c) {
    case 0:
        return int32_t(std::lround(3e6 * std::cos(x) + 3e2 * std::cos(3 * x) + wobble));
    case 1:
        return 77;
    case 2:
        return int32_t(std::lround(wobble));
    default:
        return int32_t(std::lround(1e6 * std::sin(x / c) + wobble));
    }
}

QString AccessibleText(QObject* object, QAccessible::Text kind = QAccessible::Name) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(kind) : QString();
}

QStringList AccessibleRow(QTableView* table, int row) {
    QAccessibleTableInterface* cells =
        QAccessible::queryAccessibleInterface(table)->tableInterface();
    QStringList texts;
    for (int column = 0; column < cells->columnCount(); ++column) {
        texts << cells->cellAt(row, column)->text(QAccessible::Name);
    }
    return texts;
}

std::vector<double> Column(int c, int32_t rows) {
    std::vector<double> samples;
    for (int32_t r = 0; r < rows; ++r) {
        samples.push_back(Known(c, r, rows));
    }
    return samples;
}

} // namespace

class TestSpectrumWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TFormQuillon> form;
    QTemporaryDir settingsDir;

    SpectrumWindow* window() const { return form->findChild<SpectrumWindow*>(); }

    // A stopped run of `rows` known rows at 50 polls a second, re-plotted in full.
    void stoppedRun(int32_t rows) {
        for (int c = 0; c < KanalCount; ++c) {
            for (int32_t r = 0; r < rows; ++r) {
                DataGraph[c][r] = Known(c, r, rows);
            }
        }
        form->TimerGraphic->setInterval(20);
        PorazryadniySdvig.store(0);
        KolDataGraph.store(rows, std::memory_order_release);
        form->TimerFullGraphicsTimer();
    }

    SpectrumWindow* openWindow() {
        form->NSpectrum->trigger();
        SpectrumWindow* w = window();
        if (w != nullptr && !QTest::qWaitForWindowExposed(w)) {
            return nullptr;
        }
        return w;
    }

private slots:
    void initTestCase() {
        // The scales a test sets never reach the operator's own settings.
        QVERIFY(settingsDir.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    }
    void init() {
        form = std::make_unique<TFormQuillon>();
        FormQuillon = form.get();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    void cleanup() {
        TFileDialog::ExecuteHook = nullptr;
        FormQuillon = nullptr;
        form.reset();
        KolDataGraph.store(0);
        PosViewGraph.store(0);
    }

    void openedFromTheMenuAndItsKey() {
        QVERIFY(form->GraphPopupMenu->actions().contains(form->NSpectrum));
        QCOMPARE(form->NSpectrum->text(), QStringLiteral("Спектр…"));
        QVERIFY(window() == nullptr);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form->ButtonPusto, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(window() != nullptr);
        QTRY_VERIFY(window()->isVisible());
        QCOMPARE(window()->windowTitle(), QStringLiteral("Спектр"));
        window()->hide();
        form->NSpectrum->trigger();
        QCOMPARE(form->findChildren<SpectrumWindow*>().size(), 1);
        QVERIFY(window()->isVisible());
        // Esc closes it, wherever the focus is inside it.
        window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        QTest::keyClick(window()->focusWidget() ? window()->focusWidget() : window(),
                        Qt::Key_Escape);
        QTRY_VERIFY(!window()->isVisible());
    }

    // The two plots saved as a picture by their key, in the kind the name asks for; a name of
    // no picture kind is refused with a message and writes nothing.
    void pictureOfThePlots_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("starts"); // the file's first bytes; empty: no file
        QTest::newRow("PNG") << QStringLiteral("spectrum.png") << QByteArray("\x89PNG");
        QTest::newRow("JPEG") << QStringLiteral("spectrum.JPG") << QByteArray("\xff\xd8\xff");
        QTest::newRow("PDF") << QStringLiteral("spectrum.pdf") << QByteArray("%PDF");
        QTest::newRow("no picture kind") << QStringLiteral("spectrum.txt") << QByteArray();
    }
    void pictureOfThePlots() {
        QFETCH(QString, name);
        QFETCH(QByteArray, starts);
        stoppedRun(4096);
        SpectrumWindow* w = openWindow();
        QVERIFY(w);
        QVERIFY(w->SpectrumPlot->actions().contains(w->ASavePicture));
        QCOMPARE(w->ASavePicture->text(), QStringLiteral("Сохранить графики как рисунок…"));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(name);
        TFileDialog::ExecuteHook = [&](TFileDialog& dialog) {
            dialog.FileName = path;
            return true;
        };
        const MessageBoxCatcher catcher;
        const QString& shown = catcher.Text();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        if (starts.isEmpty()) {
            QTRY_VERIFY(!shown.isEmpty());
            QVERIFY2(shown.startsWith(QStringLiteral("Рисунок не сохранён: имя")),
                     qPrintable(shown));
            QVERIFY(!QFile::exists(path));
            return;
        }
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(starts.size()) == starts);
        if (name.endsWith(QLatin1String(".png"))) {
            // Both plots, one below the other, under the heading.
            const QImage picture(path);
            QVERIFY(picture.width() >= w->SpectrumPlot->width());
            QVERIFY(picture.height() > w->SpectrumPlot->height() + w->AllanPlot->height());
        }
        // The dialog offers no name again after a picture was saved.
        QCOMPARE(w->PictureSaveDialog->FileName, QString());
    }

    void figuresMatchTheAnalysis() {
        constexpr int32_t Rows = 4096;
        stoppedRun(Rows);
        SpectrumWindow* w = openWindow();
        QVERIFY(w);
        SpectrumOptions options;
        options.rate = 50.0;
        for (int c = 0; c < 8; ++c) {
            QCOMPARE(AccessibleRow(w->FiguresTable, c),
                     SineFigureTexts(AnalyseChannel(Column(c, Rows), options)));
        }
        const QStringList sine = AccessibleRow(w->FiguresTable, 0);
        QCOMPARE(sine[0], QStringLiteral("0,7935 Гц")); // 65 cycles in 4096 polls at 50/s
        QVERIFY(AccessibleRow(w->FiguresTable, 1)[2].contains(QStringLiteral("канал постоянен")));
        QVERIFY(AccessibleRow(w->FiguresTable, 2)[2].contains(QStringLiteral("тон не найден")));
        QCOMPARE(AccessibleText(w->laRange), QStringLiteral("Отсчёты с 0 по 4095"));
        // The curves as text.
        const QString spectrum = AccessibleText(w->SpectrumPlot, QAccessible::Description);
        QVERIFY2(spectrum.contains(QStringLiteral("Канал 1: тон 0,7935 Гц")), qPrintable(spectrum));
        const QString allan = AccessibleText(w->AllanPlot, QAccessible::Description);
        QVERIFY2(allan.contains(QStringLiteral("Канал 2: — (канал постоянен)")), qPrintable(allan));
        QVERIFY(allan.contains(QStringLiteral("Канал 3: 0,0200 — ")));
        QCOMPARE(w->SpectrumPlot->xAxis->label(), QStringLiteral("Частота, Гц"));

        // One channel alone.
        w->cbChannel->setCurrentIndex(1);
        QVERIFY(w->SpectrumPlot->graph(0)->visible());
        QVERIFY(!w->SpectrumPlot->graph(2)->visible());
    }

    // The overlaid channels share the noise axis and the readout: they are told in their
    // unit when all of them have the same one, else in codes, with the reason on the axis and
    // in the plot's text; one channel alone is told in its own unit.
    void noiseDensityUnitOfOverlaidChannels_data() {
        QTest::addColumn<bool>("scaled"); // the charts show values in units
        QTest::addColumn<QString>("unit1");
        QTest::addColumn<QString>("others"); // the unit of channels 2 .. 8
        QTest::addColumn<int>("choice");     // the channel box: 0 all, k channel k
        QTest::addColumn<QString>("unit");   // on the axis and in the readout
        QTest::addColumn<QString>("note");   // why in codes; empty: none
        QTest::newRow("codes on the charts") << false << "мкВ"
                                             << "мкВ" << 0 << "код"
                                             << "";
        QTest::newRow("one unit for all") << true << "мкВ"
                                          << "мкВ" << 0 << "мкВ"
                                          << "";
        QTest::newRow("units differ") << true << "мкВ"
                                      << "мА" << 0 << "код"
                                      << "у каналов разные единицы: мкВ, мА";
        QTest::newRow("a channel without a unit") << true << "мкВ"
                                                  << "" << 0 << "код"
                                                  << "у каналов разные единицы: мкВ, код";
        QTest::newRow("units differ, channel 4 alone") << true << "мкВ"
                                                       << "мА" << 4 << "мА"
                                                       << "";
    }
    void noiseDensityUnitOfOverlaidChannels() {
        QFETCH(bool, scaled);
        QFETCH(QString, unit1);
        QFETCH(QString, others);
        QFETCH(int, choice);
        QFETCH(QString, unit);
        QFETCH(QString, note);
        ChannelScales scales = DefaultChannelScales();
        for (int c = 0; c < 8; ++c) {
            scales[size_t(c)].unit = c == 0 ? unit1 : others;
            scales[size_t(c)].unitsPerCode = 0.25 * (c + 1);
        }
        form->SetChannelScales(scales);
        const auto restore = qScopeGuard([&] { form->SetChannelScales(DefaultChannelScales()); });
        form->SetValueUnits(scaled ? ValueUnits::Scaled : ValueUnits::Codes);
        stoppedRun(4096);
        SpectrumWindow* w = openWindow();
        QVERIFY(w);
        w->cbScale->setCurrentIndex(1);
        w->cbChannel->setCurrentIndex(choice);
        const QString perHz = unit + QStringLiteral("/√Гц");
        QCOMPARE(w->SpectrumPlot->yAxis->label(),
                 note.isEmpty() ? QStringLiteral("Шум, ") + perHz
                                : QStringLiteral("Шум, %1 (%2)").arg(perHz, note));
        const QString described = AccessibleText(w->SpectrumPlot, QAccessible::Description);
        QCOMPARE(described.contains(QStringLiteral("шум в кодах: ") + note), !note.isEmpty());

        // The curve of channel 4 and the readout of the first channel shown, in that unit.
        const auto factor = [&](int c) {
            return unit == QStringLiteral("код") ? 1.0 : 0.25 * (c + 1);
        };
        const PowerSpectrum& four = w->Analyses()[3].spectrum;
        const double key = 22 * four.BinHz(); // near channel 4's tone
        const QCPGraphDataContainer& curve = *w->SpectrumPlot->graph(3)->data();
        const auto at =
            std::find_if(curve.constBegin(), curve.constEnd(),
                         [&](const QCPGraphData& p) { return std::abs(p.key - key) < 1e-9; });
        QVERIFY(at != curve.constEnd());
        QCOMPARE(at->value, four.Density(22) * factor(3));
        const int first = choice == 0 ? 0 : choice - 1;
        const PowerSpectrum& shown = w->Analyses()[size_t(first)].spectrum;
        const QString level = QString::number(shown.Density(22) * factor(first), 'g', 4)
                                  .replace(QLatin1Char('.'), QLatin1Char(','));
        QCOMPARE(w->CursorText(key),
                 QStringLiteral("Канал %1: %2 Гц, %3 %4")
                     .arg(first + 1)
                     .arg(QString::number(key, 'f', 4).replace(QLatin1Char('.'), QLatin1Char(',')),
                          level, perHz));
    }

    void cursorReadout() {
        stoppedRun(4096);
        SpectrumWindow* w = openWindow();
        QVERIFY(w);
        const PowerSpectrum& s = w->Analyses()[0].spectrum;
        const auto comma = [](double v, int decimals) {
            return QString::number(v, 'f', decimals).replace(QLatin1Char('.'), QLatin1Char(','));
        };
        const QString expected = QStringLiteral("Канал 1: %1 Гц, %2 дБПШ")
                                     .arg(comma(65 * s.BinHz(), 4), comma(s.AmplitudeDbfs(65), 2));
        QCOMPARE(w->CursorText(65 * 50.0 / 4096), expected);
        w->SpectrumPlot->xAxis->setRange(0.0, 25.0);
        w->SpectrumPlot->replot();
        const int x = int(std::lround(w->SpectrumPlot->xAxis->coordToPixel(65 * 50.0 / 4096)));
        const int y = w->SpectrumPlot->height() / 2;
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y),
                         w->SpectrumPlot->mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w->SpectrumPlot, &move);
        // The readout names the bin under the mouse, a pixel from the tone.
        QCOMPARE(w->laCursor->text(), w->CursorText(w->SpectrumPlot->xAxis->pixelToCoord(x)));
        QVERIFY(w->laCursor->text().startsWith(QStringLiteral("Канал 1: 0,")));
        QVERIFY(AccessibleText(w->laCursor).startsWith(QStringLiteral("Канал 1: ")));
    }

    void longRunAnalysedOffTheGuiThread() {
        constexpr int32_t Rows = 200000; // above what is analysed in place
        static_assert(int64_t(Rows) * 8 > SpectrumInlineSamples);
        stoppedRun(Rows);
        SpectrumWindow* w = openWindow();
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(w->Analyses()[0].spectrum.segment > 0, 60000);
        QCOMPARE(w->Analyses()[0].spectrum.segment, SmoothLengthAtMost(Rows));
        QVERIFY(w->Analyses()[0].sine.error.isEmpty());
        QVERIFY(AccessibleRow(w->FiguresTable, 0)[0].endsWith(QStringLiteral(" Гц")));
    }

    void followsTheChartsWhileShown() {
        stoppedRun(4096);
        SpectrumWindow* w = openWindow();
        QVERIFY(w);
        const QString before = AccessibleRow(w->FiguresTable, 0)[0];
        stoppedRun(2048); // 65 cycles in half the polls: twice the frequency
        QTRY_COMPARE(AccessibleRow(w->FiguresTable, 0)[0], QStringLiteral("1,5869 Гц"));
        QVERIFY(before != AccessibleRow(w->FiguresTable, 0)[0]);
        // The segment choice: too long for the record, the figures say why.
        w->cbSegment->setCurrentIndex(w->cbSegment->findData(4096));
        QVERIFY(AccessibleRow(w->FiguresTable, 0)[2].contains(QStringLiteral("при сегменте 4096")));
    }

    // During a run a refresh shows the spectrum and its figures at once; the sine fit and
    // the Allan deviation follow from a thread of their own. A whole refresh made meanwhile
    // (Stop) is not overwritten by what that thread finds of the older view.
    void liveRefreshTakesTheSlowPartsFromAThread() {
        stoppedRun(4096);
        SpectrumWindow* w = openWindow();
        QVERIFY(w);
        SpectrumOptions options;
        options.rate = 50.0;
        w->LiveView = [] { return true; };
        stoppedRun(2048);
        QCOMPARE(w->Analyses()[0].spectrum.segment, 2048);
        QCOMPARE(AccessibleRow(w->FiguresTable, 0)[0], QStringLiteral("1,5869 Гц"));
        const ChannelAnalysis live = AnalyseChannel(Column(0, 2048), options);
        // The Allan deviation of 4,096 points has one τ more than that of 2,048.
        QTRY_COMPARE_WITH_TIMEOUT(w->Analyses()[0].allan.points.size(), live.allan.points.size(),
                                  30000);
        QCOMPARE(AccessibleRow(w->FiguresTable, 0), SineFigureTexts(live));
        QCOMPARE(w->Analyses()[0].fit.frequency, live.fit.frequency);
        QCOMPARE(w->Analyses()[0].allan.points.back().adev, live.allan.points.back().adev);
        QVERIFY(AccessibleText(w->AllanPlot, QAccessible::Description)
                    .contains(QStringLiteral("Канал 2: — (канал постоянен)")));

        // A live refresh, then at once a whole one: the whole one's figures stay.
        QTest::qWait(SpectrumWindow::SlowPartsMs + 100); // the next live refresh starts a fit
        stoppedRun(1024);
        w->LiveView = [] { return false; };
        stoppedRun(4096);
        const ChannelAnalysis whole = AnalyseChannel(Column(0, 4096), options);
        QCOMPARE(AccessibleRow(w->FiguresTable, 0), SineFigureTexts(whole));
        QTest::qWait(500); // what the thread finds of 1,024 points is dropped when it comes
        QCOMPARE(AccessibleRow(w->FiguresTable, 0), SineFigureTexts(whole));
        QCOMPARE(w->Analyses()[0].allan.points.size(), whole.allan.points.size());
    }

    void loadedFileIsInBins() {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("run.quil"));
        QByteArray bytes;
        for (int32_t r = 0; r < 1024; ++r) {
            DataFields f{};
            f[0] = r;
            for (int c = 0; c < 8; ++c) {
                f[size_t(c) + 1] = Known(c, r, 1024);
            }
            AppendDataFileLine(bytes, f);
        }
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        form->LoadDataFile(name, DataLines::All);
        SpectrumWindow* w = openWindow();
        QVERIFY(w);
        QCOMPARE(AccessibleRow(w->FiguresTable, 0)[0], QStringLiteral("65,00 бин"));
        QVERIFY(AccessibleRow(w->FiguresTable, 0)[8].contains(QStringLiteral("частота опроса")));
        QCOMPARE(w->SpectrumPlot->xAxis->label(), QStringLiteral("Бин"));
    }
};

QUILLON_TEST_MAIN(TestSpectrumWindow)
#include "tst_convertertestwindow.moc"
