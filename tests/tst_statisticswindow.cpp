// The statistics window on known chart points: its figures read through the accessibility
// tree, the copied table, the histogram, the live view it follows while shown, and the
// shift its resolutions take after a run and after a Load.
#include "ChannelStatistics.h"
#include "DataFileLines.h"
#include "FileDialogs.h"
#include "QuillonTestMain.h"
#include "StatisticsWindow.h"
#include "TCSpinEdit.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <qcustomplot.h>

namespace {

constexpr int32_t Rows = 10;
constexpr int Shift = 4;

// Channel c (0 .. 7), row r of the known content.
int32_t Known(int c, int32_t r) {
    switch (c) {
    case 0:
        return 5; // constant
    case 1:
        return r; // ramp
    case 2:
        return r % 2 == 0 ? -524288 : 524287; // the extremes of shift 4
    case 3:
        return r == Rows - 1 ? 110 : 100; // one step
    case 4:
        return -1000 * r;
    case 5:
        return 0;
    case 6:
        return r % 2;
    default:
        return r * r;
    }
}

// What the table must show for the known content at shift 4, from a two-pass reference.
const QList<QStringList> KnownTable{
    {"10", "5,00", "0,00", "0", "5", "5", "20,00", "20,00"},
    {"10", "4,50", "3,03", "9", "0", "9", "18,40", "16,83"},
    {"10", "-0,50", "552647,55", "1048575", "-524288", "524287", "0,92", "0,00"},
    {"10", "101,00", "3,16", "10", "100", "110", "18,34", "16,68"},
    {"10", "-4500,00", "3027,65", "9000", "-9000", "0", "8,44", "6,86"},
    {"10", "0,00", "0,00", "0", "0", "0", "20,00", "20,00"},
    {"10", "0,50", "0,53", "1", "0", "1", "20,92", "20,00"},
    {"10", "28,50", "28,30", "81", "0", "81", "15,18", "13,66"},
};

QString AccessibleText(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : QString();
}

} // namespace

class TestStatisticsWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TFormQuillon> form;
    std::unique_ptr<QTemporaryDir> dir;

    StatisticsWindow* window() const { return form->findChild<StatisticsWindow*>(); }

    void fillStore(int32_t rows) {
        for (int c = 0; c < KanalCount; ++c) {
            for (int32_t r = 0; r < rows; ++r) {
                DataGraph[c][r] = Known(c, r);
            }
        }
    }

    // A run of the known rows, stopped and re-plotted in full.
    void stoppedRun() {
        fillStore(Rows);
        PorazryadniySdvig.store(Shift);
        KolDataGraph.store(Rows, std::memory_order_release);
        form->TimerFullGraphicsTimer();
    }

    StatisticsWindow* openWindow() {
        form->NStatistics->trigger();
        StatisticsWindow* w = window();
        if (w != nullptr && !QTest::qWaitForWindowExposed(w)) {
            return nullptr;
        }
        return w;
    }

    // A cell's figure as the accessibility tree gives it. The first cell of a row tells
    // the row's channel before it ("Канал 2: 10"); a cell without it gives "?".
    static QString Figure(QAccessibleInterface* cell, int row, int column) {
        const QString name = cell ? cell->text(QAccessible::Name) : QString();
        if (column != 0) {
            return name;
        }
        const QString channel = QStringLiteral("Канал %1: ").arg(row + 1);
        return name.startsWith(channel) ? name.mid(channel.size()) : QStringLiteral("?");
    }

    // The table as the accessibility tree gives it.
    static QList<QStringList> AccessibleTable(QTableView* table) {
        QList<QStringList> rows;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(table);
        QAccessibleTableInterface* cells = iface ? iface->tableInterface() : nullptr;
        if (cells == nullptr) {
            return rows;
        }
        for (int row = 0; row < cells->rowCount(); ++row) {
            QStringList texts;
            for (int column = 0; column < cells->columnCount(); ++column) {
                texts << Figure(cells->cellAt(row, column), row, column);
            }
            rows << texts;
        }
        return rows;
    }

    static QString AccessibleCell(QTableView* table, int row, int column) {
        QAccessibleTableInterface* cells =
            QAccessible::queryAccessibleInterface(table)->tableInterface();
        return Figure(cells->cellAt(row, column), row, column);
    }

private slots:
    void init() {
        form = std::make_unique<TFormQuillon>();
        FormQuillon = form.get();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    void cleanup() {
        TFileDialog::ExecuteHook = nullptr;
        FormQuillon = nullptr;
        form.reset();
        dir.reset();
        KolDataGraph.store(0);
        PosViewGraph.store(0);
        PorazryadniySdvig.store(0);
    }

    void menuItemAfterTheFileCommands() {
        QCOMPARE(form->GraphPopupMenu->actions().mid(0, 3),
                 (QList<QAction*>{form->NSaveDataGraph, form->NLoadDataGraph, form->NStatistics}));
        QCOMPARE(form->NStatistics->text(), QStringLiteral("Статистика…"));
        QVERIFY(window() == nullptr); // made when first asked for
    }

    void ctrlTInTheMainWindowOpensIt() {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form->ButtonPusto, Qt::Key_T, Qt::ControlModifier);
        QVERIFY(window() != nullptr);
        QTRY_VERIFY(window()->isVisible());
        QCOMPARE(window()->windowTitle(), QStringLiteral("Статистика"));
        // Asked again, the same window comes forward.
        window()->hide();
        form->NStatistics->trigger();
        QCOMPARE(form->findChildren<StatisticsWindow*>().size(), 1);
        QVERIFY(window()->isVisible());
    }

    void figuresThroughTheAccessibilityTree() {
        stoppedRun();
        StatisticsWindow* w = openWindow();
        QVERIFY(w);
        QCOMPARE(AccessibleText(w->laRange), QStringLiteral("Отсчёты с 0 по 9"));
        QCOMPARE(AccessibleTable(w->StatisticsTable), KnownTable);

        QAccessibleTableInterface* cells =
            QAccessible::queryAccessibleInterface(w->StatisticsTable)->tableInterface();
        for (int row = 0; row < 8; ++row) {
            QCOMPARE(cells->rowDescription(row), QStringLiteral("Канал %1").arg(row + 1));
        }
        QStringList titles;
        for (int column = 0; column < cells->columnCount(); ++column) {
            titles << cells->columnDescription(column);
        }
        QCOMPARE(titles, (QStringList{"N", "Среднее", "СКО", "Размах", "Мин", "Макс",
                                      "Эфф. разрядов", "Разрядов без шума"}));
    }

    void tabLeavesTheTable() {
        stoppedRun();
        StatisticsWindow* w = openWindow();
        QVERIFY(w);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->StatisticsTable->setFocus();
        QTRY_VERIFY(w->StatisticsTable->hasFocus());
        QTest::keyClick(w->StatisticsTable, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != nullptr);
        QVERIFY(QApplication::focusWidget() != w->StatisticsTable);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), w->StatisticsTable);
    }

    // Esc closes the window from whichever of its controls has the focus, as it closes a
    // dialog; the main window and the figures are left as they were.
    void escapeClosesItAsADialog_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("table") << QStringLiteral("StatisticsTable");
        QTest::newRow("histogram channel") << QStringLiteral("cbHistogramChannel");
        QTest::newRow("copy button") << QStringLiteral("ButtonCopy");
    }
    void escapeClosesItAsADialog() {
        QFETCH(QString, control);
        stoppedRun();
        StatisticsWindow* w = openWindow();
        QVERIFY(w);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QWidget* target = w->findChild<QWidget*>(control);
        QVERIFY(target);
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        QTest::keyClick(target, Qt::Key_Escape);
        QTRY_VERIFY(!w->isVisible());
        QVERIFY(form->isVisible());
        // Opened again, it shows the same figures.
        form->NStatistics->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(AccessibleTable(w->StatisticsTable), KnownTable);
    }

    // With a list open, Esc closes the list only, as in a dialog.
    void escapeClosesAnOpenListFirst() {
        stoppedRun();
        StatisticsWindow* w = openWindow();
        QVERIFY(w);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->cbHistogramChannel->setFocus();
        w->cbHistogramChannel->showPopup();
        QWidget* popup = w->cbHistogramChannel->view();
        QTRY_VERIFY(popup->isVisible());
        QTest::keyClick(popup, Qt::Key_Escape);
        QTRY_VERIFY(!popup->isVisible());
        QVERIFY(w->isVisible());
        QTest::keyClick(w->cbHistogramChannel, Qt::Key_Escape);
        QTRY_VERIFY(!w->isVisible());
    }

    void copiedByTheButtonAndByCtrlC() {
        stoppedRun();
        StatisticsWindow* w = openWindow();
        QVERIFY(w);
        QString expected = QStringLiteral("Отсчёты с 0 по 9\nКанал\tN\tСреднее\tСКО\tРазмах\tМин\t"
                                          "Макс\tЭфф. разрядов\tРазрядов без шума\n");
        for (int row = 0; row < 8; ++row) {
            expected += QStringLiteral("Канал %1\t").arg(row + 1) +
                        KnownTable[row].join(QLatin1Char('\t')) + QLatin1Char('\n');
        }

        QApplication::clipboard()->clear();
        QTest::mouseClick(w->ButtonCopy, Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), expected);

        // Ctrl+C in the table copies the whole table, not the current cell.
        QApplication::clipboard()->clear();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->StatisticsTable->setFocus();
        w->StatisticsTable->setCurrentIndex(w->StatisticsTable->model()->index(1, 2));
        QTest::keyClick(w->StatisticsTable, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), expected);
    }

    void histogramOfTheChosenChannel() {
        stoppedRun();
        StatisticsWindow* w = openWindow();
        QVERIFY(w);
        QCustomPlot* plot = w->HistogramPlot;
        auto* bars = qobject_cast<QCPBars*>(plot->plottable(0));
        QVERIFY(bars);
        QCPGraph* curve = plot->graph(0);
        QVERIFY(curve);
        auto barTotal = [bars] {
            double total = 0;
            for (auto it = bars->data()->constBegin(); it != bars->data()->constEnd(); ++it) {
                total += it->value;
            }
            return total;
        };

        // Channel 1 is constant: one bar of all ten, no curve of a zero deviation.
        QCOMPARE(w->cbHistogramChannel->currentText(), QStringLiteral("Канал 1"));
        QCOMPARE(bars->data()->size(), 1);
        QCOMPARE(bars->data()->constBegin()->key, 5.0);
        QCOMPARE(barTotal(), 10.0);
        QCOMPARE(curve->data()->size(), 0);

        // Picking the ramp's row in the table picks its histogram.
        w->StatisticsTable->setCurrentIndex(w->StatisticsTable->model()->index(1, 0));
        QCOMPARE(w->cbHistogramChannel->currentText(), QStringLiteral("Канал 2"));
        QCOMPARE(barTotal(), 10.0);
        QVERIFY(bars->data()->size() > 1);
        QCOMPARE(curve->data()->size(), 201);
        // The curve peaks at the mean.
        double peakKey = 0;
        double peak = -1;
        for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it) {
            if (it->value > peak) {
                peak = it->value;
                peakKey = it->key;
            }
        }
        QVERIFY(qAbs(peakKey - 4.5) < 0.2);
        QVERIFY(plot->accessibleDescription().startsWith(QStringLiteral("Канал 2")));
    }

    // During a run the window follows every live-view tick while shown, and computes
    // nothing while hidden; shown again it catches up.
    void followsTheLiveViewWhileShown() {
        fillStore(20);
        PorazryadniySdvig.store(Shift);
        KolTochGraphOneMoment.store(5);
        PosViewGraph.store(0);
        KolDataGraph.store(3, std::memory_order_release);
        StatisticsWindow* w = openWindow();
        QVERIFY(w);
        form->TimerViewDataGraphicTimer();
        QCOMPARE(AccessibleText(w->laRange), QStringLiteral("Отсчёты с 0 по 2"));
        QCOMPARE(AccessibleCell(w->StatisticsTable, 1, 0), QStringLiteral("3"));

        KolDataGraph.store(10, std::memory_order_release);
        form->TimerViewDataGraphicTimer();
        QCOMPARE(AccessibleText(w->laRange), QStringLiteral("Отсчёты с 5 по 9"));
        QCOMPARE(AccessibleCell(w->StatisticsTable, 1, 0), QStringLiteral("5"));
        QCOMPARE(AccessibleCell(w->StatisticsTable, 1, 1), QStringLiteral("7,00"));

        w->hide();
        KolDataGraph.store(12, std::memory_order_release);
        form->TimerViewDataGraphicTimer();
        QCOMPARE(w->laRange->text(), QStringLiteral("Отсчёты с 5 по 9"));
        QCOMPARE(w->Figures()[1].mean, 7.0);

        w->show();
        QCOMPARE(AccessibleText(w->laRange), QStringLiteral("Отсчёты с 7 по 11"));
        QCOMPARE(AccessibleCell(w->StatisticsTable, 1, 1), QStringLiteral("9,00"));
    }

    // Resolutions take the shift of the run after Stop, whatever the field says then; after
    // a Load they take the field's value, and follow it.
    void shiftOfTheRunOrOfTheFieldAfterLoad() {
        stoppedRun();
        StatisticsWindow* w = openWindow();
        QVERIFY(w);
        QCOMPARE(AccessibleCell(w->StatisticsTable, 0, 6), QStringLiteral("20,00"));
        form->CSpinEditPorazryadniySdvig->SetValue(2);
        QCOMPARE(AccessibleCell(w->StatisticsTable, 0, 6), QStringLiteral("20,00"));

        QByteArray file;
        for (int32_t r = 0; r < Rows; ++r) {
            DataFields fields{};
            fields[0] = 100 + r;
            for (int c = 0; c < KanalCount; ++c) {
                fields[size_t(c + 1)] = Known(c, r);
            }
            AppendDataFileLine(file, fields);
        }
        const QString name = dir->filePath(QStringLiteral("known.quil"));
        QFile out(name);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(file), file.size());
        out.close();
        TFileDialog::ExecuteHook = [&name](TFileDialog& dialog) {
            dialog.FileName = name;
            return true;
        };
        form->NLoadDataGraphClick();

        QCOMPARE(AccessibleText(w->laRange), QStringLiteral("Отсчёты с 100 по 109"));
        QCOMPARE(AccessibleCell(w->StatisticsTable, 0, 6), QStringLiteral("22,00"));
        QCOMPARE(AccessibleCell(w->StatisticsTable, 1, 7), QStringLiteral("18,83"));
        form->CSpinEditPorazryadniySdvig->SetValue(6);
        QCOMPARE(AccessibleCell(w->StatisticsTable, 0, 6), QStringLiteral("18,00"));
        QCOMPARE(AccessibleCell(w->StatisticsTable, 0, 7), QStringLiteral("18,00"));
        // The file's values give the same figures as the store's.
        for (int row = 0; row < 8; ++row) {
            for (int column = 0; column < 6; ++column) {
                QCOMPARE(AccessibleCell(w->StatisticsTable, row, column), KnownTable[row][column]);
            }
        }
    }

    // The window says which shift its resolutions assume: a run's own, not to be changed;
    // for a loaded file the panel's field until the operator sets one here, which holds
    // for that file, whatever the field says, until the next Load.
    void shiftSetForALoadedFile() {
        stoppedRun();
        StatisticsWindow* w = openWindow();
        QVERIFY(w);
        QCOMPARE(w->sbShift->value(), Shift);
        QVERIFY(!w->sbShift->isEnabled());
        QCOMPARE(AccessibleText(w->laShift),
                 QStringLiteral("Разряды — при сдвиге на 4 разряда, с которым снят опрос"));

        QByteArray file;
        for (int32_t r = 0; r < Rows; ++r) {
            DataFields fields{};
            fields[0] = r;
            for (int c = 0; c < KanalCount; ++c) {
                fields[size_t(c + 1)] = Known(c, r);
            }
            AppendDataFileLine(file, fields);
        }
        const QString name = dir->filePath(QStringLiteral("known.quil"));
        QFile out(name);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(file), file.size());
        out.close();
        TFileDialog::ExecuteHook = [&name](TFileDialog& dialog) {
            dialog.FileName = name;
            return true;
        };
        form->CSpinEditPorazryadniySdvig->SetValue(0);
        form->NLoadDataGraphClick();
        QVERIFY(w->sbShift->isEnabled());
        QCOMPARE(w->sbShift->value(), 0);
        QVERIFY(AccessibleText(w->laShift).contains(QStringLiteral("из поля панели")));
        QCOMPARE(AccessibleCell(w->StatisticsTable, 0, 6), QStringLiteral("24,00"));

        // Set here: the table follows, the field no longer moves it.
        w->sbShift->setValue(4);
        QCOMPARE(AccessibleCell(w->StatisticsTable, 0, 6), QStringLiteral("20,00"));
        QCOMPARE(AccessibleCell(w->StatisticsTable, 1, 7), KnownTable[1][7]);
        QCOMPARE(AccessibleText(w->laShift),
                 QStringLiteral("Разряды — при сдвиге на 4 разряда, заданном для данных из файла"));
        form->CSpinEditPorazryadniySdvig->SetValue(7);
        QCOMPARE(AccessibleCell(w->StatisticsTable, 0, 6), QStringLiteral("20,00"));
        QCOMPARE(w->sbShift->value(), 4);
        QVERIFY(w->TableText().contains(QStringLiteral("\t20,00\t20,00\n")));

        // The next Load starts again from the field.
        form->NLoadDataGraphClick();
        QCOMPARE(w->sbShift->value(), 7);
        QCOMPARE(AccessibleCell(w->StatisticsTable, 0, 6), QStringLiteral("17,00"));
    }

    // Changes that come faster than the histogram is drawn (a run's ticks): the table
    // follows each at once, and the histogram comes to rest on the last one.
    void histogramRestsOnTheLastChange() {
        stoppedRun();
        StatisticsWindow* w = openWindow();
        QVERIFY(w);
        auto* bars = qobject_cast<QCPBars*>(w->HistogramPlot->plottable(0));
        QVERIFY(bars);
        QCOMPARE(bars->data()->size(), 1);
        QCOMPARE(bars->data()->constBegin()->key, 5.0);
        for (const int value : {7, 9}) {
            for (int32_t r = 0; r < Rows; ++r) {
                DataGraph[0][r] = value;
            }
            form->TimerFullGraphicsTimer();
            QCOMPARE(AccessibleTable(w->StatisticsTable)[0].value(1),
                     QStringLiteral("%1,00").arg(value));
        }
        QTRY_COMPARE(bars->data()->size() == 1 ? bars->data()->constBegin()->key : -1.0, 9.0);
        QCOMPARE(bars->data()->constBegin()->value, double(Rows));
        QVERIFY(w->HistogramPlot->accessibleDescription().startsWith(QStringLiteral("Канал 1")));
    }

    // Values near 10^8 that differ by units: every tick of the histogram's value axis has a
    // label of its own, the offset shown once in the axis title.
    void histogramLabelsDifferAtEveryTick() {
        fillStore(Rows);
        for (int32_t r = 0; r < Rows; ++r) {
            DataGraph[0][r] = 100000000 + r % 7 - 3;
        }
        PorazryadniySdvig.store(0);
        KolDataGraph.store(Rows, std::memory_order_release);
        form->TimerFullGraphicsTimer();
        StatisticsWindow* w = openWindow();
        QVERIFY(w);
        QCustomPlot* plot = w->HistogramPlot;
        plot->replot();
        const QVector<QString> labels = plot->xAxis->tickVectorLabels();
        QVERIFY(labels.size() >= 4);
        for (const QString& label : labels) {
            QCOMPARE(labels.count(label), 1);
            QVERIFY2(label.size() <= 4, qPrintable(label));
        }
        QCOMPARE(plot->xAxis->label(), QStringLiteral("Значение, +1·10⁸"));
    }

    void emptyCharts() {
        StatisticsWindow* w = openWindow();
        QVERIFY(w);
        QCOMPARE(AccessibleText(w->laRange), QStringLiteral("Нет точек на графиках"));
        const QList<QStringList> table = AccessibleTable(w->StatisticsTable);
        QCOMPARE(table.size(), 8);
        for (const QStringList& row : table) {
            QCOMPARE(row, (QStringList{"0", "—", "—", "—", "—", "—", "—", "—"}));
        }
        QCOMPARE(w->HistogramPlot->plottable(0)->interface1D()->dataCount(), 0);
    }
};

QUILLON_TEST_MAIN(TestStatisticsWindow)
#include "tst_statisticswindow.moc"
