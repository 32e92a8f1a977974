// The main window as the operator finds it: its controls and their first values, placement,
// the control panel's two states, the chart stack, and the panel's small handlers.
#include "ByteLine.h"
#include "FileDialogs.h"
#include "QuillonApplication.h"
#include "QuillonTestMain.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <memory>

using Heights = std::array<int, 8>;
// Lets the height arrays travel through QVariant, which data columns and QFETCH need. The alias is
// required here: written out, the comma in std::array<int, 8> would split the macro's argument in
// two.
Q_DECLARE_METATYPE(Heights)

class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TFormQuillon> form;

    // Tests that measure placement, the compact panel or the chart stack call this first. Those
    // are settled by the first show, so a form that was only constructed still has its design
    // geometry.
    void showForm() {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    // Resizes the window so that the chart panel gets outer height p.
    void setChartPanelHeight(int p) {
        // The two panels share the window's height, so the wanted chart height is added to
        // whatever the control panel takes at the moment. For p = 584 with the panel compact at
        // 36, the window becomes 620 high. The check below retries because the new layout may need
        // a turn of the event loop.
        form->resize(form->width(), p + form->PanelQuillonBottom->height());
        QTRY_COMPARE(form->PanelQuillon->height(), p);
    }

    // Reads the stack in the form EvenChartHeights and EnlargedChartHeights return it. Charts are
    // numbered from 1 and the array from 0, so Chart(k) goes to slot k - 1.
    Heights chartHeights() const {
        Heights heights{};
        for (int k = 1; k <= 8; ++k) {
            // A hidden chart keeps its last height in Qt, so visibility decides: hidden is
            // recorded as 0, which is how the expected arrays write a chart that has no room.
            heights[k - 1] = form->Chart(k)->isVisible() ? form->Chart(k)->height() : 0;
        }
        return heights;
    }

    // The stack: every chart at left 1 and the panel's inner width, each below the one above.
    void verifyStacked() {
        // The first chart starts below the panel's 1 pixel frame, and the same frame on both sides
        // is why the width is the panel's less 2: 770 for a panel of 772.
        int top = 1;
        for (int k = 1; k <= 8; ++k) {
            TChart* chart = form->Chart(k);
            QCOMPARE(chart->x(), 1);
            QCOMPARE(chart->width(), form->PanelQuillon->width() - 2);
            // Only visible charts have their y checked and move the running top down. A hidden one
            // may have any y, but its x and width must still follow the panel.
            if (chart->isVisible()) {
                QCOMPARE(chart->y(), top);
                top += chart->height();
            }
        }
    }

    static void shiftWord(TFormQuillon& f, const char* expected) {
        QCOMPARE(f.laPorazryadniySdvig->text(), QString::fromUtf8(expected));
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so a row starts
    // from a new form with its first values and cannot inherit text, focus or panel state from the
    // row before.
    void init() {
        form = std::make_unique<TFormQuillon>();
        FormQuillon = form.get();
    }
    // Runs after a failed test as well. The hook and the global pointer are cleared before the
    // form is destroyed, so nothing reached through them during destruction or in the next test
    // finds a dead form.
    void cleanup() {
        TFileDialog::ExecuteHook = nullptr;
        FormQuillon = nullptr;
        form.reset();
    }

    // Checks the constructed form without showing it. The heights add up to the window: 584 for
    // the charts and 72 for the controls make 656. The 72 exists only until the first show, which
    // compacts the panel to 36.
    void windowAndPanels() {
        QCOMPARE(form->objectName(), QStringLiteral("FormQuillon"));
        QCOMPARE(form->windowTitle(), QStringLiteral("Quillon"));
        QCOMPARE(form->size(), QSize(772, 656));
        QVERIFY(!form->windowIcon().isNull());
        QVERIFY(!form->BitBtnNastroyka->icon().isNull());
        // Before the first show: the panel as the form gives it.
        QCOMPARE(form->PanelQuillonBottom->geometry(), QRect(0, 584, 772, 72));
        QCOMPARE(form->PanelQuillon->geometry(), QRect(0, 0, 772, 584));
        QCOMPARE(form->PanelQuillon->frameWidth(), 1);
        // Asked relative to the form, because the form is not shown yet: plain isVisible() would
        // be false for any child here and the check would prove nothing.
        QVERIFY(!form->GraphMemo->isVisibleTo(form.get()));
        QCOMPARE(form->GraphMemo->geometry(), QRect(8, 104, 713, 21));
        QCOMPARE(form->GraphMemo->toPlainText(), QStringLiteral("GraphMemo"));
    }

    void spinEdits_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("value");
        QTest::newRow("polls") << "CSpinEditTimer" << QRect(212, 8, 38, 22) << 1 << 50 << 1 << 10;
        QTest::newRow("points") << "CSpinEditKolTochGraphOneMoment" << QRect(195, 44, 47, 22) << 10
                                << 2000 << 10 << 200;
        QTest::newRow("margin") << "CSpinEditZazorOnGraphic" << QRect(316, 44, 43, 22) << 1 << 100
                                << 1 << 10;
        QTest::newRow("shift") << "CSpinEditPorazryadniySdvig" << QRect(468, 44, 33, 22) << 0 << 8
                               << 1 << 4;
        QTest::newRow("delay") << "CSpinEditSleep" << QRect(622, 44, 38, 22) << 1 << 99 << 1 << 10;
    }
    // The fields are found by object name, so the names in the rows are part of what is tested:
    // renaming an object in the form fails here even when its layout is unchanged.
    void spinEdits() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        auto* spin = form->PanelQuillonBottom->findChild<TCSpinEdit*>(name);
        QVERIFY(spin);
        QCOMPARE(spin->geometry(), geometry);
        QTEST(spin->MinValue(), "min");
        QTEST(spin->MaxValue(), "max");
        QTEST(spin->Increment(), "step");
        QTEST(spin->Value(), "value");
    }

    void buttonsAndLists() {
        QCOMPARE(form->BitBtnPuskStop->text(), QStringLiteral("Пуск"));
        QCOMPARE(form->BitBtnPuskStop->geometry(), QRect(16, 6, 75, 25));
        QCOMPARE(form->BitBtnNastroyka->text(), QStringLiteral("Настройка"));
        QCOMPARE(form->BitBtnNastroyka->geometry(), QRect(584, 4, 129, 28));
        QCOMPARE(form->ButtonPusto->text(), QStringLiteral(" "));
        // This is the button's design size. The first show shrinks it to nothing and gives it the
        // focus, which showPlacesTheWindowAndCompactsThePanel checks.
        QCOMPARE(form->ButtonPusto->geometry(), QRect(4, 3, 9, 9));
        QCOMPARE(form->Panel1->geometry(), QRect(103, 36, 658, 2));
        QVERIFY(form->CheckBoxTitleGraph->isChecked());
        QVERIFY(form->CheckBoxTitleGraph->text().isEmpty());
        QCOMPARE(form->CheckBoxTitleGraph->geometry(), QRect(677, 45, 15, 17));

        QCOMPARE(form->cbNamePort->geometry(), QRect(298, 8, 57, 21));
        QCOMPARE(form->cbBaudRate->geometry(), QRect(411, 8, 61, 21));
        QCOMPARE(form->cbAdrPribor->geometry(), QRect(527, 8, 45, 21));
        QStringList rates;
        for (int i = 0; i < form->cbBaudRate->count(); ++i) {
            rates << form->cbBaudRate->itemText(i);
        }
        QCOMPARE(rates, (QStringList{"2400", "4800", "9600", "19200", "38400", "57600", "115200"}));
        QCOMPARE(form->cbBaudRate->currentText(), QStringLiteral("9600"));
        for (QComboBox* list : {form->cbNamePort, form->cbBaudRate, form->cbAdrPribor}) {
            QVERIFY(!list->isEditable());
            QCOMPARE(list->maxVisibleItems(), 9);
        }
    }

    void labels_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("place");
        QTest::addColumn<QString>("caption");
        // Position and caption are both fixed, including the trailing blank in two of the
        // captions: the comparison of the text is exact, and only the width checks trim it.
        const struct {
            const char* name;
            int left, top;
            const char* caption;
        } rows[] = {
            {"Label5", 103, 5, "Количество опросов"},
            {"Label1", 103, 18, "в секунду:"},
            {"Label6", 257, 5, "Выбор"},
            {"Label2", 257, 18, "порта:"},
            {"Label7", 359, 5, "Скорость"},
            {"Label4", 359, 18, "порта:"},
            {"Label8", 479, 5, "Адрес"},
            {"Label3", 479, 18, "прибора: "},
            {"Label9", 102, 41, "Количество точек"},
            {"Label10", 102, 54, "на графике:"},
            {"Label11", 247, 41, "Зазоры"},
            {"Label12", 247, 54, "на графике:"},
            {"Label13", 367, 41, "Поразрядный"},
            {"Label16", 367, 54, "сдвиг значений на"},
            {"laPorazryadniySdvig", 504, 49, "разряда"},
            {"Label17", 561, 41, "Задержка"},
            {"Label18", 561, 54, "(Sleep), мс:"},
            {"Label14", 695, 41, "Показывать"},
            {"Label15", 695, 54, "оглавления "},
        };
        for (const auto& row : rows) {
            QTest::newRow(row.name) << QString::fromLatin1(row.name) << QPoint(row.left, row.top)
                                    << QString::fromUtf8(row.caption);
        }
    }
    void labels() {
        QFETCH(QString, name);
        QFETCH(QPoint, place);
        QFETCH(QString, caption);
        auto* label = form->PanelQuillonBottom->findChild<QLabel*>(name);
        QVERIFY(label);
        QCOMPARE(label->pos(), place);
        QCOMPARE(label->text(), caption);
        // As wide as its text, and clear of the control to its right.
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(caption.trimmed()));
        // The rectangle is built from the width of the text, not of the label, since a label may
        // be wider than what it shows. What must stay clear of the controls is the visible
        // lettering.
        const QRect text(
            label->pos(),
            QSize(label->fontMetrics().horizontalAdvance(caption.trimmed()), label->height()));
        // Direct children only: the inner parts of a field or list have geometry relative to their
        // own parent, which cannot be compared with the label's place on the panel.
        for (QWidget* control : form->PanelQuillonBottom->findChildren<QWidget*>(
                 QString(), Qt::FindDirectChildrenOnly)) {
            // Other labels are left out, and so is Panel1, the 2 pixel strip at y = 36 between the
            // two rows.
            if (!qobject_cast<QLabel*>(control) && control != form->Panel1) {
                QVERIFY2(!text.intersects(control->geometry()),
                         qPrintable(name + " overlaps " + control->objectName()));
            }
        }
    }

    // The timers must exist with their intervals set but stand still, as nothing is running in a
    // form just made. The menu is compared as a whole list, so the order counts and a new entry or
    // a separator, which is an action too, has to be added here.
    void timersAndMenu() {
        const struct {
            QTimer* timer;
            int interval;
        } timers[] = {{form->TimerGraphic, 100},
                      {form->TimerViewDataGraphic, 170},
                      {form->TimerFullGraphics, 100}};
        for (const auto& t : timers) {
            QVERIFY(t.timer);
            QCOMPARE(t.timer->interval(), t.interval);
            QVERIFY(!t.timer->isSingleShot());
            QVERIFY(!t.timer->isActive());
        }
        QCOMPARE(form->NSaveDataGraph->text(),
                 QStringLiteral("Сохранить в файле данные из графиков"));
        QCOMPARE(form->NLoadDataGraph->text(),
                 QStringLiteral("Отобразить на графиках данные из файла"));
        QCOMPARE(form->GraphPopupMenu->actions(),
                 (QList<QAction*>{form->NSaveDataGraph, form->NLoadDataGraph, form->NStatistics,
                                  form->NSpectrum, form->NPoiskPribora, form->NPoslednieZapisi,
                                  form->NVesGrafik, form->NSaveGraphPicture, form->NMasshtabKanalov,
                                  form->NEksportCsv, form->NVEdinicah, form->NOsVremeni,
                                  form->NProtokolyIspytaniy}));
        QCOMPARE(form->NVesGrafik->text(), QStringLiteral("Весь график"));
        QCOMPARE(form->NVesGrafik->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
        QCOMPARE(form->NSaveGraphPicture->text(), QStringLiteral("Сохранить графики как рисунок…"));
        // Units and time: off by default, each with its key.
        QCOMPARE(form->NMasshtabKanalov->text(), QStringLiteral("Масштаб каналов…"));
        QCOMPARE(form->NEksportCsv->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
        QCOMPARE(form->NVEdinicah->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_U));
        QCOMPARE(form->NOsVremeni->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
        QCOMPARE(form->NProtokolyIspytaniy->text(), QStringLiteral("Протоколы испытаний…"));
        QCOMPARE(form->NProtokolyIspytaniy->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
        // Both switches start off, and the form's own answers must agree with the unchecked menu
        // entries: values in codes and no time axis.
        QVERIFY(!form->NVEdinicah->isChecked() && !form->NOsVremeni->isChecked());
        QCOMPARE(form->ChartValueUnits(), ValueUnits::Codes);
        QVERIFY(!form->TimeAxis());
    }

    void rightClickOnThePanelOrALabelOpensTheMenu() {
        showForm();
        // The panel itself and one label on it are tried, because the label is the widget under
        // the cursor there and the right click still has to bring up the panel's menu. The casts
        // give the list a single element type.
        for (QWidget* target : {static_cast<QWidget*>(form->PanelQuillonBottom),
                                static_cast<QWidget*>(form->Label7)}) {
            // The event carries the same point twice, in the widget's coordinates and in the
            // screen's. Sending it directly leaves out the platform's own rules on whether the
            // menu opens on press or on release.
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2),
                                    target->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(target, &event);
            QTRY_VERIFY(form->GraphPopupMenu->isVisible());
            // Hidden before the next target, otherwise the second check would pass on the menu
            // left open by the first.
            form->GraphPopupMenu->hide();
        }
    }

    void formCreate() {
        QCOMPARE(form->cbAdrPribor->count(), 127);
        // The list holds the addresses 1 to 127 in order, so an address is its index plus one:
        // index 0 is address 1 and index 126 is address 127.
        for (int i = 0; i < 127; ++i) {
            QCOMPARE(form->cbAdrPribor->itemText(i), QString::number(i + 1));
        }
        QCOMPARE(form->cbAdrPribor->currentText(), QStringLiteral("1"));

        const QString appDir = QCoreApplication::applicationDirPath();
        QCOMPARE(form->GraphTXTSaveDialog->InitialDir, appDir);
        QCOMPARE(form->GraphTXTOpenDialog->InitialDir, appDir);
        for (TFileDialog* dialog : {form->GraphTXTSaveDialog, form->GraphTXTOpenDialog}) {
            QCOMPARE(dialog->DefaultExt, QStringLiteral("quil"));
            QCOMPARE(dialog->Filter,
                     QStringLiteral("Данные 8-ми канальной платы (*.quil);;Все (*.*)"));
        }
        QCOMPARE(form->GraphTXTOpenDialog->DialogKind(), TFileDialog::Kind::Open);
        QCOMPARE(form->GraphTXTSaveDialog->DialogKind(), TFileDialog::Kind::Save);
    }

    // The list has three parts in a fixed order: COM1 to COM9, then the serial ports found on this
    // machine, if any, then the simulated board. With none found it has 9 + 1 = 10 entries, which
    // is why 10 is the least count accepted.
    void portList() {
        QComboBox* ports = form->cbNamePort;
        QVERIFY(ports->count() >= 10);
        for (int n = 1; n <= 9; ++n) {
            QCOMPARE(ports->itemText(n - 1), QStringLiteral("COM%1").arg(n));
        }
        QCOMPARE(ports->currentText(), QStringLiteral("COM1"));
        QCOMPARE(ports->itemText(ports->count() - 1), SimulatedBoardPortName());
        // Covers just the found ports, from index 9 up to the one before the last. On a machine
        // without any the loop does not run.
        for (int i = 9; i < ports->count() - 1; ++i) {
            QVERIFY(!ports->itemText(i).startsWith(QLatin1String("COM")));
        }
    }

    void extraPorts_data() {
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("none") << QStringList() << QStringList();
        // These are already offered under the fixed names, so nothing is added: /dev/ttyS0 and
        // /dev/ttyS8 are the first and last of the nine, and a name of the COM form is dropped as
        // well.
        QTest::newRow("only the fixed ones")
            << QStringList{"/dev/ttyS0", "/dev/ttyS8", "COM3"} << QStringList();
        // Shows three rules at once. /dev/ttyS4 is dropped as one of the fixed nine while
        // /dev/ttyS9 stays, the repeated /dev/ttyUSB2 is listed once, and the numbers are ordered
        // by value, so ttyUSB2 comes before ttyUSB10, where plain text order would reverse them.
        QTest::newRow("beyond the fixed ones and adapters")
            << QStringList{"/dev/ttyUSB10", "/dev/ttyS9",   "/dev/ttyS4",
                           "/dev/ttyUSB2",  "/dev/ttyACM0", "/dev/ttyUSB2"}
            << QStringList{"/dev/ttyACM0", "/dev/ttyS9", "/dev/ttyUSB2", "/dev/ttyUSB10"};
    }
    void extraPorts() {
        QFETCH(QStringList, found);
        QFETCH(QStringList, listed);
        QCOMPARE(ExtraSerialPortNames(found), listed);
    }

    void placement_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("outer");
        QTest::addColumn<QPoint>("place");
        // The free width is halved and the free height is cut in three: (1024 - 780) / 2 = 122 and
        // (768 - 684) / 3 = 28. The window therefore sits above the middle of the screen.
        QTest::newRow("1024x768") << QSize(1024, 768) << QSize(780, 684) << QPoint(122, 28);
        QTest::newRow("800x600, top clamped")
            << QSize(800, 600) << QSize(780, 684) << QPoint(10, 0);
        // Same rule on a larger screen: 1140 / 2 = 570 and 396 / 3 = 132.
        QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(780, 684) << QPoint(570, 132);
        QTest::newRow("both clamped") << QSize(640, 480) << QSize(780, 684) << QPoint(0, 0);
        // -1 / 2 and -2 / 3 truncate to 0 before the clamp.
        QTest::newRow("just too small") << QSize(779, 682) << QSize(780, 684) << QPoint(0, 0);
        // Integer division drops the rest: 245 / 2 gives 122 and 86 / 3 gives 28, the same place
        // as on 1024x768.
        QTest::newRow("odd remainder") << QSize(1025, 770) << QSize(780, 684) << QPoint(122, 28);
    }
    void placement() {
        QFETCH(QSize, screen);
        QFETCH(QSize, outer);
        QFETCH(QPoint, place);
        const WindowPlace p =
            MainWindowPlace(screen.width(), screen.height(), outer.width(), outer.height());
        QCOMPARE(QPoint(p.left, p.top), place);
    }

    void showPlacesTheWindowAndCompactsThePanel() {
        showForm();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QSize outer = form->frameGeometry().size();
        // Where the platform reports no window frame, the outer size equals the inner one. The
        // expected place is then computed with an assumed frame of 8 by 28, which turns 772x656
        // into the 780x684 used in the placement rows.
        if (outer == form->size()) {
            outer += QSize(8, 28);
        }
        const WindowPlace p =
            MainWindowPlace(screen.width(), screen.height(), outer.width(), outer.height());
        // Retried because a window manager may move the window some time after it is exposed. The
        // screen's own corner is added since the primary screen need not begin at (0, 0) on a
        // desktop with several screens.
        QTRY_COMPARE(form->frameGeometry().topLeft(), screen.topLeft() + QPoint(p.left, p.top));

        QCOMPARE(form->ButtonPusto->size(), QSize(0, 0));
        // The button of no size holds the first focus, so no field or list that reacts to keys has
        // it when the window appears.
        QCOMPARE(form->focusWidget(), form->ButtonPusto);

        // The panel keeps to the bottom edge: 656 - 36 = 620 is both its top and the height left
        // for the charts.
        QCOMPARE(form->PanelQuillonBottom->geometry(), QRect(0, 620, 772, 36));
        QCOMPARE(form->BitBtnPuskStop->geometry(), QRect(16, 6, 75, 25));
        QCOMPARE(form->PanelQuillon->height(), 620);
        // A second show (after hiding) does not switch the panel again.
        form->hide();
        form->show();
        QCOMPARE(form->PanelQuillonBottom->height(), 36);
    }

    void doubleClickSwitchesThePanel() {
        showForm();
        // The point has to hit the bare panel. At y = 33 it lies below the upper row's buttons,
        // fields and lists, which end by 32, above the strip that starts at 36, and still inside
        // the compact panel of height 36.
        QTest::mouseDClick(form->PanelQuillonBottom, Qt::LeftButton, {}, QPoint(200, 33));
        // Expanded means 75 here, not the 72 of the unshown form: 656 - 75 = 581 remains for the
        // charts. From the first show on, the panel goes between 36 and 75.
        QCOMPARE(form->PanelQuillonBottom->geometry(), QRect(0, 581, 772, 75));
        QCOMPARE(form->BitBtnPuskStop->geometry(), QRect(16, 12, 75, 50));
        QCOMPARE(form->PanelQuillon->height(), 581);
        QTest::mouseDClick(form->PanelQuillonBottom, Qt::LeftButton, {}, QPoint(200, 33));
        QCOMPARE(form->PanelQuillonBottom->geometry(), QRect(0, 620, 772, 36));
        QCOMPARE(form->BitBtnPuskStop->geometry(), QRect(16, 6, 75, 25));
        QCOMPARE(form->PanelQuillon->height(), 620);
    }

    void whatADoubleClickLandsOn_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("switches");
        // A label counts as part of the panel, so a double click on one switches it. The rows
        // further down hold the opposite for controls, where a double click belongs to the
        // control, even when it is disabled.
        for (const char* label :
             {"Label1", "Label2", "Label3", "Label4", "Label5", "Label6", "Label7", "Label8",
              "Label9", "Label10", "Label11", "Label12", "Label13", "Label14", "Label15", "Label16",
              "Label17", "Label18", "laPorazryadniySdvig"}) {
            QTest::newRow(label) << QString::fromLatin1(label) << true << true;
        }
        QTest::newRow("disabled label") << "Label9" << false << true;
        // (Enabled buttons are left out: a double click on one is also a press.)
        for (const char* control :
             {"cbBaudRate", "CSpinEditTimer", "CSpinEditSleep", "CheckBoxTitleGraph", "Panel1"}) {
            QTest::newRow(control) << QString::fromLatin1(control) << true << false;
        }
        QTest::newRow("disabled list") << "cbNamePort" << false << false;
        QTest::newRow("disabled field") << "CSpinEditPorazryadniySdvig" << false << false;
        QTest::newRow("disabled settings button") << "BitBtnNastroyka" << false << false;
    }
    void whatADoubleClickLandsOn() {
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        QFETCH(bool, switches);
        showForm();
        // The lower row starts at y = 44, beyond the compact height of 36, so without this step
        // childAt could not be aimed at its controls.
        form->PanelQuillonBottomDblClick(); // expanded: both rows can be reached
        QCOMPARE(form->PanelQuillonBottom->height(), 75);
        auto* target = form->PanelQuillonBottom->findChild<QWidget*>(name);
        QVERIFY(target);
        target->setEnabled(enabled);
        // Aim at the widget's middle through the panel, so a control's inner parts are hit.
        const QPoint middle = target->geometry().center();
        // childAt returns the innermost widget at that point, for instance the edit line inside a
        // field, just as a real click would land. The position is then mapped into that widget's
        // own coordinates.
        QWidget* hit = form->PanelQuillonBottom->childAt(middle);
        QVERIFY(hit);
        QTest::mouseDClick(hit, Qt::LeftButton, {}, hit->mapFrom(form->PanelQuillonBottom, middle));
        // The panel was expanded above, so a switch shows as 36 and no switch as 75.
        QCOMPARE(form->PanelQuillonBottom->height(), switches ? 36 : 75);
        if (form->GraphPopupMenu->isVisible()) {
            form->GraphPopupMenu->hide();
        }
        // The double click also presses an enabled list and may open its drop-down, which must not
        // be left up when cleanup destroys the form.
        if (auto* list = qobject_cast<QComboBox*>(target)) {
            list->hidePopup();
        }
    }

    void evenHeights_data() {
        QTest::addColumn<int>("p");
        QTest::addColumn<Heights>("heights");
        // The rows fit this reckoning: the first seven charts share 7/8 of p, rounded down, each
        // taking an equal part of what is left. For 620 that is 542: 542 / 7 = 77, 465 / 6 = 77,
        // and so on to 234 / 3 = 78. The eighth gets the rest of the inner height, 618 - 542 = 76.
        QTest::newRow("620") << 620 << Heights{77, 77, 77, 77, 78, 78, 78, 76};
        QTest::newRow("581") << 581 << Heights{72, 72, 72, 73, 73, 73, 73, 71};
        QTest::newRow("584") << 584 << Heights{73, 73, 73, 73, 73, 73, 73, 71};
        // The seven take 14, which is the whole inner height of 16 - 2, so the eighth is left with
        // 0 and is not shown.
        QTest::newRow("16: nothing left for the eighth") << 16 << Heights{2, 2, 2, 2, 2, 2, 2, 0};
        QTest::newRow("10") << 10 << Heights{1, 1, 1, 1, 1, 1, 2, 0};
        // Here 7/8 of 5 gives 4, while the inner height is only 3. The eighth would come out at -1
        // and is held at 0.
        QTest::newRow("5: the seven overrun") << 5 << Heights{0, 0, 0, 1, 1, 1, 1, 0};
        QTest::newRow("0") << 0 << Heights{};
    }
    void evenHeights() {
        QFETCH(int, p);
        QFETCH(Heights, heights);
        QCOMPARE(EvenChartHeights(p), heights);
    }

    // The same numbers as in evenHeights, this time measured on the real charts after a resize, so
    // it tests that the form applies the computed heights, hides a chart of height 0 and stacks
    // the others without gaps.
    void chartStackFollowsThePanel_data() {
        QTest::addColumn<int>("p");
        QTest::addColumn<Heights>("heights");
        QTest::newRow("620") << 620 << Heights{77, 77, 77, 77, 78, 78, 78, 76};
        QTest::newRow("581") << 581 << Heights{72, 72, 72, 73, 73, 73, 73, 71};
        QTest::newRow("584") << 584 << Heights{73, 73, 73, 73, 73, 73, 73, 71};
        QTest::newRow("16") << 16 << Heights{2, 2, 2, 2, 2, 2, 2, 0};
    }
    void chartStackFollowsThePanel() {
        QFETCH(int, p);
        QFETCH(Heights, heights);
        showForm();
        setChartPanelHeight(p);
        QCOMPARE(chartHeights(), heights);
        verifyStacked();
    }

    void chartStackOfTheInitialWindow() {
        showForm();
        QCOMPARE(chartHeights(), (Heights{77, 77, 77, 77, 78, 78, 78, 76}));
        // Called directly in place of a double click. The chart panel goes from 620 to 581 and the
        // stack must have been divided anew by the time the call returns, as nothing here waits.
        form->PanelQuillonBottomDblClick();
        QCOMPARE(chartHeights(), (Heights{72, 72, 72, 73, 73, 73, 73, 71}));
        verifyStacked();
    }

    void enlargeAndRestore_data() {
        QTest::addColumn<int>("k");
        QTest::newRow("Chart3") << 3;
        QTest::newRow("Chart8") << 8;
        QTest::newRow("Chart1") << 1;
    }
    void enlargeAndRestore() {
        QFETCH(int, k);
        showForm();
        // Kept so the second double click can be compared with exactly the split that was there
        // before, not with a recomputed one.
        const Heights split = chartHeights();
        // The signal is emitted by hand, so the test covers the form's reaction and not how a
        // chart recognises a double click.
        emit form->Chart(k)->DblClick();
        Heights enlarged{};
        // The enlarged chart takes the whole inner height, 620 - 2 = 618, and the other seven must
        // be hidden, not merely covered.
        enlarged[k - 1] = 618;
        QCOMPARE(chartHeights(), enlarged);
        QCOMPARE(form->Chart(k)->geometry(), QRect(1, 1, 770, 618));
        for (int other = 1; other <= 8; ++other) {
            QCOMPARE(form->Chart(other)->isVisible(), other == k);
        }
        emit form->Chart(k)->DblClick();
        QCOMPARE(chartHeights(), split);
        verifyStacked();
    }

    void resizingWhileEnlargedRestoresTheSplit() {
        showForm();
        emit form->Chart5->DblClick();
        QCOMPARE(form->Chart5->height(), 618);
        // A change of the panel's height divides it evenly again and forgets the enlarged chart.
        // The window is now 620 high, with the compact panel's 36 included.
        setChartPanelHeight(584);
        QCOMPARE(chartHeights(), (Heights{73, 73, 73, 73, 73, 73, 73, 71}));
        emit form->Chart2->DblClick();
        form->PanelQuillonBottomDblClick(); // the panel switch restores it too
        // Index 1 is Chart2. The expanded panel leaves 620 - 75 = 545 for the charts, so the even
        // share is 68, whereas a chart still enlarged would be 543 high.
        QCOMPARE(form->Chart2->height(), EvenChartHeights(form->PanelQuillon->height())[1]);
    }

    void enlargedHeights() {
        QCOMPARE(EnlargedChartHeights(620, 3), (Heights{0, 0, 618, 0, 0, 0, 0, 0}));
        QCOMPARE(EnlargedChartHeights(620, 8), (Heights{0, 0, 0, 0, 0, 0, 0, 618}));
        // A panel of height 1 has no inner height, since 1 - 2 is negative, and the result is held
        // at 0.
        QCOMPARE(EnlargedChartHeights(1, 1), (Heights{}));
    }

    void unitWord_data() {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("word");
        // The word follows the Russian count forms: one for 1, another for 2 to 4, a third for 0
        // and for 5 to 8.
        QTest::newRow("0") << 0 << "разрядов";
        QTest::newRow("1") << 1 << "разряд";
        QTest::newRow("2") << 2 << "разряда";
        QTest::newRow("3") << 3 << "разряда";
        QTest::newRow("4") << 4 << "разряда";
        QTest::newRow("5") << 5 << "разрядов";
        QTest::newRow("6") << 6 << "разрядов";
        QTest::newRow("7") << 7 << "разрядов";
        QTest::newRow("8") << 8 << "разрядов";
        // An empty word in the row means that no word is returned at all, so the caller leaves the
        // label as it is.
        QTest::newRow("-1 keeps the word") << -1 << QString();
    }
    void unitWord() {
        QFETCH(int, bits);
        QFETCH(QString, word);
        const auto got = ShiftUnitWord(bits);
        QCOMPARE(got.has_value(), !word.isEmpty());
        if (got) {
            QCOMPARE(*got, word);
        }
    }

    void shiftFieldText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("word");
        QTest::newRow("1") << "1"
                           << "1"
                           << "разряд";
        QTest::newRow("3") << "3"
                           << "3"
                           << "разряда";
        QTest::newRow("0") << "0"
                           << "0"
                           << "разрядов";
        QTest::newRow("7") << "7"
                           << "7"
                           << "разрядов";
        QTest::newRow("25 is capped") << "25"
                                      << "8"
                                      << "разрядов";
        // The field accepts a negative text although its minimum is 0. The word stays as it was,
        // and on a fresh form that is the one for the first value, 4.
        QTest::newRow("negative keeps the word") << "-3"
                                                 << "-3"
                                                 << "разряда";
        QTest::newRow("empty shows the minimum") << ""
                                                 << "0"
                                                 << "разрядов";
    }
    void shiftFieldText() {
        QFETCH(QString, text);
        // Setting the text from code must update both the field and the word beside it, by the
        // same rules as typing does in shiftFieldKeys.
        form->CSpinEditPorazryadniySdvig->SetText(text);
        QTEST(form->CSpinEditPorazryadniySdvig->Text(), "shown");
        QTEST(form->laPorazryadniySdvig->text(), "word");
    }

    void shiftFieldKeys() {
        showForm();
        TCSpinEdit* shift = form->CSpinEditPorazryadniySdvig;
        shift->setFocus();
        // The cursor goes behind the initial 4, so the next digit would make 42 if the field
        // simply inserted it. It shows 2 instead, because a typed digit takes the place of the one
        // before.
        QTest::keyClick(shift, Qt::Key_End);
        QTest::keyClick(shift, Qt::Key_2);
        QCOMPARE(shift->Text(), QStringLiteral("2"));
        QTest::keyClick(shift, Qt::Key_3);
        QCOMPARE(shift->Text(), QStringLiteral("3")); // replaced, not "23"
        QTest::keyClick(shift, Qt::Key_1);
        shiftWord(*form, "разряд");
        // A 9 is above the maximum, so it turns into 8 at once, without waiting for the field to
        // lose the focus.
        QTest::keyClick(shift, Qt::Key_9);
        QCOMPARE(shift->Text(), QStringLiteral("8"));
        shiftWord(*form, "разрядов");
        QTest::keyClick(shift, Qt::Key_4);
        shiftWord(*form, "разряда");

        // The minus key is the field's own: in front of the digit it makes a negative value,
        // and the word stays.
        QTest::keyClick(shift, Qt::Key_Home);
        QTest::keyClick(shift, Qt::Key_Minus);
        QCOMPARE(shift->Text(), QStringLiteral("-4"));
        shiftWord(*form, "разряда");

        // A pasted 25 becomes 8.
        QApplication::clipboard()->setText(QStringLiteral("25"));
        QTest::keyClick(shift, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(shift, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(shift->Text(), QStringLiteral("8"));
        shiftWord(*form, "разрядов");
    }

    void titlesFollowTheCheckBox() {
        showForm();
        // Clicked with the mouse, not set from code, so the path from the box to the charts is the
        // operator's. Hiding the titles must not lose their texts, which are compared once they
        // are back.
        QTest::mouseClick(form->CheckBoxTitleGraph, Qt::LeftButton);
        QVERIFY(!form->CheckBoxTitleGraph->isChecked());
        for (int k = 1; k <= 8; ++k) {
            QVERIFY(!form->Chart(k)->TitleVisible());
        }
        QTest::mouseClick(form->CheckBoxTitleGraph, Qt::LeftButton);
        for (int k = 1; k <= 8; ++k) {
            QVERIFY(form->Chart(k)->TitleVisible());
            QCOMPARE(form->Chart(k)->TitleText(), QStringLiteral("Канал %1").arg(k));
        }
    }

    void delayActsAtOnce() {
        // SleepTime is shared by the whole process, so it is checked first that constructing the
        // form has brought it into line with the field's initial 10.
        QCOMPARE(SleepTime.load(), 10);
        showForm();
        TCSpinEdit* delay = form->CSpinEditSleep;
        delay->setFocus();
        // With everything selected, 2 replaces the 10. Each later key then takes effect by itself:
        // 5 makes 25 and Up makes 26, with neither Enter nor a change of focus in between.
        QTest::keyClick(delay, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(delay, Qt::Key_2);
        QCOMPARE(SleepTime.load(), 2);
        QTest::keyClick(delay, Qt::Key_5);
        QCOMPARE(SleepTime.load(), 25);
        QTest::keyClick(delay, Qt::Key_Up);
        QCOMPARE(SleepTime.load(), 26);
        // The first Backspace leaves 2 and the second leaves nothing, which the field turns into
        // its minimum, 1. An empty field thus never gives a delay of 0.
        QTest::keyClick(delay, Qt::Key_Backspace);
        QTest::keyClick(delay, Qt::Key_Backspace);
        QCOMPARE(delay->Text(), QStringLiteral("1")); // an empty field shows its minimum
        QCOMPARE(SleepTime.load(), 1);
        // Typed beyond the field's range the delay stops at the maximum.
        delay->SetText(QStringLiteral("999999999"));
        QCOMPARE(SleepTime.load(), 99);
    }

    // The drop-down shows every name whole, and each name says which device it opens and
    // whether that is on this machine; the list itself keeps its laid-out width.
    void portListDropDownShowsWholeNamesAndDevices() {
        showForm();
        QComboBox* ports = form->cbNamePort;
        const int width = ports->width();
        ports->showPopup();
        QAbstractItemView* view = ports->view();
        QTRY_VERIFY(view->isVisible());
        for (int i = 0; i < ports->count(); ++i) {
            const QModelIndex item = view->model()->index(i, 0);
            // The viewport is measured and not the list, because the frame and a vertical scroll
            // bar take room from the names.
            QVERIFY2(view->viewport()->width() >= view->sizeHintForIndex(item).width(),
                     qPrintable(ports->itemText(i)));
            const QString tip = ports->itemData(i, Qt::ToolTipRole).toString();
            const QString device = DevicePathForPortName(ports->itemText(i));
            // The last entry is the simulated board, which has no device behind it, so it is
            // exempt from this check and from the next one.
            QVERIFY2(i == ports->count() - 1 || tip.contains(device), qPrintable(tip));
            const bool here = QFileInfo::exists(device);
            // The tip must say that the device is missing exactly when it is. The test looks at
            // the file system itself, so it holds on a machine with serial ports and on one
            // without.
            QVERIFY2(i == ports->count() - 1 || tip.contains(QStringLiteral(" нет")) != here,
                     qPrintable(tip));
        }
        ports->hidePopup();
        QCOMPARE(ports->width(), width);
    }

    // A command that throws ends there, with its text in the error box; the next command
    // runs as ever (nothing unwinds through Qt's signal code).
    void aThrowingCommandIsReportedWhereItHappened() {
        struct Thrower {
            int runs = 0;
            void Command() {
                ++runs;
                // The odd runs throw: of the three below, the first and third fail and the second
                // succeeds. That puts a good command between two failures, so the test sees that
                // the first failure does not disturb it.
                if (runs % 2 == 1)
                    throw std::runtime_error("Команда не выполнена");
            }
        } thrower;
        QAction action;
        QObject::connect(&action, &QAction::triggered, &action,
                         AsCommand(&thrower, &Thrower::Command));
        QStringList shown;
        QTimer answer;
        answer.setInterval(10);
        // The error box is modal and holds trigger() until it is closed, so the test cannot answer
        // it from the next line. The timer still fires inside the box's own event loop, notes its
        // text and accepts it.
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown << box->text();
                box->accept();
            }
        });
        // Must be running before the first trigger, or the first box would wait for an answer for
        // good.
        answer.start();
        action.trigger();
        action.trigger();
        action.trigger();
        answer.stop();
        // Three runs but two boxes: each failure is reported once, and the second run shows
        // nothing.
        QCOMPARE(thrower.runs, 3);
        QCOMPARE(shown, (QStringList{QStringLiteral("Команда не выполнена"),
                                     QStringLiteral("Команда не выполнена")}));
    }
};

QUILLON_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
