// Both windows as a screen reader and a keyboard user find them: the accessibility tree with
// a name on every control, the captions and labels behind the names, the charts' names and
// descriptions, the settings grid's cells, the popup menu and its commands from the
// keyboard, and the Tab orders.
#include "ByteLine.h"
#include "FileDialogs.h"
#include "LiveView.h"
#include "QuillonTestMain.h"
#include "TCSpinEdit.h"
#include "UNastroyka.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

// The name a reader announces. Some platforms give a list's current choice as its name
// and leave its caption to the labels that label it; the caption is what counts then.
QString SpokenName(QAccessibleInterface* iface) {
    QString name = iface->text(QAccessible::Name);
    if (iface->role() == QAccessible::ComboBox && name == iface->text(QAccessible::Value)) {
        QStringList labels;
        for (const auto& relation : iface->relations(QAccessible::Label)) {
            labels << relation.first->text(QAccessible::Name);
        }
        name = labels.join(QLatin1Char(' '));
    }
    return name.trimmed();
}

QString Describe(QAccessibleInterface* iface) {
    QObject* object = iface->object();
    const QString what = object == nullptr ? QStringLiteral("item")
                         : object->objectName().isEmpty()
                             ? QString::fromLatin1(object->metaObject()->className())
                             : object->objectName();
    return QStringLiteral("%1 (role 0x%2)").arg(what).arg(int(iface->role()), 0, 16);
}

struct TreeWalk {
    QStringList nameless;      // paths of the visible elements a reader finds without a name
    QMap<int, int> seenByRole; // visible elements by role
};

// Every visible element of the tree below `iface`. Frames and lines only group and
// separate, so they need no name; an item view's corner (its headers are hidden) shows
// nothing.
void Walk(QAccessibleInterface* iface, const QString& path, TreeWalk& walk) {
    if (iface == nullptr || iface->state().invisible) {
        return;
    }
    const QAccessible::Role role = iface->role();
    const QAccessibleInterface* parent = iface->parent();
    const bool corner =
        role == QAccessible::Pane && parent != nullptr && parent->role() == QAccessible::Table;
    if (corner) {
        return;
    }
    const QString here = path + QLatin1Char('/') + Describe(iface);
    walk.seenByRole[role]++;
    if (role != QAccessible::Border && role != QAccessible::Separator &&
        SpokenName(iface).isEmpty()) {
        walk.nameless << here;
    }
    for (int i = 0; i < iface->childCount(); ++i) {
        Walk(iface->child(i), here, walk);
    }
}

QAccessibleInterface* Accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

QAccessibleInterface* GridCell(TFormNastroyka& window, int row, int col) {
    QAccessibleInterface* grid = Accessible(window.StringGridNastroyka);
    return grid != nullptr && grid->tableInterface() != nullptr
               ? grid->tableInterface()->cellAt(row, col)
               : nullptr;
}

QList<QObject*> LabelsOf(QAccessibleInterface* iface) {
    QList<QObject*> labels;
    for (const auto& relation : iface->relations(QAccessible::Label)) {
        labels << relation.first->object();
    }
    return labels;
}

// The widgets that Tab visits, from `first` on, in order: those that take the focus by Tab
// themselves, named as the control they serve when they are its focus proxy (the text
// field inside a spin edit).
QStringList TabOrder(QWidget* first) {
    QStringList order;
    QWidget* w = first;
    do {
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->focusProxy() == nullptr &&
            w->isVisible() && w->isEnabled()) {
            QWidget* parent = w->parentWidget();
            order << (parent != nullptr && parent->focusProxy() == w ? parent : w)->objectName();
        }
        w = w->nextInFocusChain();
    } while (w != first && order.size() < 100);
    return order;
}

// What the platform makes of the context-menu key: a context-menu request from the
// keyboard to the widget that has the focus.
void PressContextMenuKey() {
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    const QPoint at = focus->rect().center();
    QContextMenuEvent request(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at));
    QApplication::sendEvent(focus, &request);
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

    std::unique_ptr<TFormQuillon> form;

    // The settings window on the board simulated in the program, its grid read.
    std::unique_ptr<TFormNastroyka> OpenSettings() {
        form->cbNamePort->setCurrentIndex(form->cbNamePort->findText(SimulatedBoardPortName()));
        auto window = form->CreateSettingsWindow();
        window->show();
        window->activateWindow();
        // A dialog counts as active while its owner is; the keys need it to be the one.
        if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == window.get(); })) {
            return nullptr;
        }
        const bool read = QTest::qWaitFor([&] {
            return !window->StringGridNastroyka->item(0, TFormNastroyka::ColValue)
                        ->text()
                        .isEmpty();
        });
        return read ? std::move(window) : nullptr;
    }

    static QString CellReading(TFormNastroyka& window, int row, int col) {
        QAccessibleInterface* cell = GridCell(window, row, col);
        return cell != nullptr ? cell->text(QAccessible::Name) : QStringLiteral("<no cell>");
    }

    // Types text into a value cell and moves on to the next row, as the operator does.
    static bool TypeInto(TFormNastroyka& window, int row, const QString& text) {
        QTableWidget* grid = window.StringGridNastroyka;
        grid->setFocus();
        grid->setCurrentCell(row, TFormNastroyka::ColValue);
        grid->editItem(grid->item(row, TFormNastroyka::ColValue));
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (editor == nullptr) {
            return false;
        }
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        if (!QTest::qWaitFor([&] { return window.OpenEditor(row) == nullptr; })) {
            return false;
        }
        grid->setCurrentCell(row + 1, TFormNastroyka::ColValue);
        return true;
    }

private slots:
    void init() {
        SleepTime.store(0);
        form = std::make_unique<TFormQuillon>();
        FormQuillon = form.get();
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }
    void cleanup() {
        TFileDialog::ExecuteHook = nullptr;
        KolDataGraph.store(0, std::memory_order_release);
        PosViewGraph.store(0);
        FormQuillon = nullptr;
        form.reset();
    }

    void everyControlHasAName() {
        TreeWalk main;
        Walk(Accessible(form.get()), QString(), main);
        QVERIFY2(main.nameless.isEmpty(), qPrintable(main.nameless.join(QLatin1Char('\n'))));
        QCOMPARE(main.seenByRole.value(QAccessible::Chart), 8);
        QCOMPARE(main.seenByRole.value(QAccessible::SpinBox), 5);
        QCOMPARE(main.seenByRole.value(QAccessible::ComboBox), 3);
        QCOMPARE(main.seenByRole.value(QAccessible::CheckBox), 1);
        QCOMPARE(main.seenByRole.value(QAccessible::Button), 3);

        auto settings = OpenSettings();
        QVERIFY(settings);
        TreeWalk grid;
        Walk(Accessible(settings.get()), QString(), grid);
        QVERIFY2(grid.nameless.isEmpty(), qPrintable(grid.nameless.join(QLatin1Char('\n'))));
        QCOMPARE(grid.seenByRole.value(QAccessible::Table), 1);
        QCOMPARE(grid.seenByRole.value(QAccessible::Cell), ParamCount * 3);
        QCOMPARE(grid.seenByRole.value(QAccessible::Button), 4);
    }

    void namesComeFromTheCaptions_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("polls") << "CSpinEditTimer"
                               << "Количество опросов в секунду" << QStringList{"Label5", "Label1"};
        QTest::newRow("port") << "cbNamePort"
                              << "Выбор порта" << QStringList{"Label6", "Label2"};
        QTest::newRow("speed") << "cbBaudRate"
                               << "Скорость порта" << QStringList{"Label7", "Label4"};
        QTest::newRow("address") << "cbAdrPribor"
                                 << "Адрес прибора" << QStringList{"Label8", "Label3"};
        QTest::newRow("points") << "CSpinEditKolTochGraphOneMoment"
                                << "Количество точек на графике"
                                << QStringList{"Label9", "Label10"};
        QTest::newRow("margin") << "CSpinEditZazorOnGraphic"
                                << "Зазоры на графике" << QStringList{"Label11", "Label12"};
        QTest::newRow("shift") << "CSpinEditPorazryadniySdvig"
                               << "Поразрядный сдвиг значений на"
                               << QStringList{"Label13", "Label16"};
        QTest::newRow("delay") << "CSpinEditSleep"
                               << "Задержка (Sleep), мс" << QStringList{"Label17", "Label18"};
        QTest::newRow("titles") << "CheckBoxTitleGraph"
                                << "Показывать оглавления" << QStringList{"Label14", "Label15"};
        QTest::newRow("start") << "BitBtnPuskStop"
                               << "Пуск" << QStringList{};
        QTest::newRow("settings") << "BitBtnNastroyka"
                                  << "Настройка" << QStringList{};
        QTest::newRow("focus holder") << "ButtonPusto"
                                      << "Панель управления" << QStringList{};
    }
    void namesComeFromTheCaptions() {
        QFETCH(QString, control);
        QFETCH(QString, name);
        QFETCH(QStringList, labels);
        auto* widget = form->PanelQuillonBottom->findChild<QWidget*>(control);
        QVERIFY(widget);
        QAccessibleInterface* iface = Accessible(widget);
        QVERIFY(iface);
        if (auto* list = qobject_cast<QComboBox*>(widget)) {
            QCOMPARE(widget->accessibleName(), name);
            QCOMPARE(Accessible(list->view())->text(QAccessible::Name), name);
        } else {
            QCOMPARE(iface->text(QAccessible::Name), name);
        }
        // The caption's labels label the control, and they look as they did.
        QList<QObject*> expected;
        for (const QString& label : labels) {
            auto* heading = form->PanelQuillonBottom->findChild<QLabel*>(label);
            QVERIFY(heading);
            QCOMPARE(heading->buddy(), widget);
            QVERIFY(!heading->text().contains(QLatin1Char('&')));
            expected << heading;
        }
        QCOMPARE(LabelsOf(iface), expected);
    }

    // The shift field tells the unit word that follows it on the panel.
    void shiftFieldTellsItsUnit() {
        TCSpinEdit* shift = form->CSpinEditPorazryadniySdvig;
        const struct {
            int value;
            const char* word;
        } rows[] = {{4, "разряда"}, {1, "разряд"}, {0, "разрядов"}, {3, "разряда"}};
        for (const auto& row : rows) {
            shift->SetValue(row.value);
            QCOMPARE(Accessible(shift)->text(QAccessible::Description),
                     QString::fromUtf8(row.word));
        }
    }

    void chartsAreNamedAndDescribed() {
        for (int k = 1; k <= 8; ++k) {
            QAccessibleInterface* chart = Accessible(form->Chart(k));
            QCOMPARE(chart->role(), QAccessible::Chart);
            QCOMPARE(chart->text(QAccessible::Name), QStringLiteral("Канал %1").arg(k));
            QCOMPARE(chart->childCount(), 0); // the plot inside is no element of its own
            QCOMPARE(chart->text(QAccessible::Description), QStringLiteral("Нет данных"));
        }
        QAccessibleInterface* chart3 = Accessible(form->Chart3);
        TLineSeries& series = form->Series(3);
        series.AddXY(10, -5);
        series.AddXY(11, 17);
        series.AddXY(12, 3);
        QTRY_COMPARE(chart3->text(QAccessible::Description),
                     QStringLiteral("Отсчёты с 10 по 12, значения от -5 до 17"));
        series.Delete(0);
        QTRY_COMPARE(chart3->text(QAccessible::Description),
                     QStringLiteral("Отсчёты с 11 по 12, значения от 3 до 17"));
        // Rows of the store as the live view adds them.
        series.Clear();
        for (int32_t row = 0; row < 5; ++row) {
            DataGraph[2][row] = 100 * row - 200;
        }
        KolDataGraph.store(5, std::memory_order_release); // published, as the poll cycle does
        series.AddStoreRows(0, 5);
        QTRY_COMPARE(chart3->text(QAccessible::Description),
                     QStringLiteral("Отсчёты с 0 по 4, значения от -200 до 200"));
        // The name stays with the title hidden; the other charts are untouched.
        form->CheckBoxTitleGraph->setChecked(false);
        QCOMPARE(chart3->text(QAccessible::Name), QStringLiteral("Канал 3"));
        QCOMPARE(Accessible(form->Chart4)->text(QAccessible::Description),
                 QStringLiteral("Нет данных"));
        series.Clear();
        KolDataGraph.store(0, std::memory_order_release);
        QTRY_COMPARE(chart3->text(QAccessible::Description), QStringLiteral("Нет данных"));
    }

    // A chart's description is made when a reader asks for it, not at each live tick: asked
    // after the live view has scrolled and trimmed its window, a chart tells what it shows.
    void liveViewDescribedWhenAsked() {
        constexpr int32_t Window = 200;
        constexpr int32_t RowsPerTick = 9;
        constexpr int Ticks = 30;
        const int32_t windowBefore = LiveView::WindowRows();
        const auto restore = qScopeGuard([windowBefore] { LiveView::SetWindowRows(windowBefore); });
        form->CSpinEditKolTochGraphOneMoment->SetValue(Window);
        LiveView::SetWindowRows(Window);
        const int32_t rows = Window + RowsPerTick * Ticks;
        for (int c = 0; c < KanalCount; ++c) {
            for (int32_t r = 0; r < rows; ++r) {
                DataGraph[c][r] = (r % 100) * (c + 1) - 50;
            }
        }
        PosViewGraph.store(0);
        KolDataGraph.store(Window, std::memory_order_release);
        form->TimerViewDataGraphicTimer();
        QCoreApplication::processEvents();
        QCOMPARE(Accessible(form->Chart3)->text(QAccessible::Description),
                 QStringLiteral("Отсчёты с 0 по 199, значения от -50 до 247"));

        for (int tick = 0; tick < Ticks; ++tick) {
            KolDataGraph.store(KolDataGraph.load() + RowsPerTick, std::memory_order_release);
            form->TimerViewDataGraphicTimer();
            for (int k = 1; k <= KanalCount; ++k) {
                form->Chart(k)->RepaintNow();
            }
            QCoreApplication::processEvents();
        }

        QCOMPARE(form->Series(3).Count(), Window);
        QCOMPARE(Accessible(form->Chart3)->text(QAccessible::Description),
                 QStringLiteral("Отсчёты с 270 по 469, значения от -50 до 247"));
        QCOMPARE(Accessible(form->Chart8)->text(QAccessible::Description),
                 QStringLiteral("Отсчёты с 270 по 469, значения от -50 до 742"));
    }

    void gridCellsReadAsRowNameAndValue() {
        auto window = OpenSettings();
        QVERIFY(window);
        const QString address = QStringLiteral("Адрес устройства в сети: 1");
        const QString middle = QStringLiteral(
            "Диапазон определения стабильности сигнала, средний байт: 134, 0x0186A0 (100000)");
        const QString high =
            QStringLiteral("Диапазон определения стабильности сигнала, старший байт: 1");
        for (int col = 0; col < 3; ++col) {
            QCOMPARE(CellReading(*window, 0, col), address);
            QCOMPARE(CellReading(*window, 8, col), middle);
            QCOMPARE(CellReading(*window, 9, col), high);
            QCOMPARE(CellReading(*window, 11, col), QStringLiteral("User data 1: 17"));
        }
        // What the operator types is read back as it stands in the grid, and the edited
        // stability range joins the row that shows it.
        QVERIFY(TypeInto(*window, 11, QStringLiteral("200")));
        QVERIFY(TypeInto(*window, 9, QStringLiteral("2")));
        for (int col = 0; col < 3; ++col) {
            QCOMPARE(CellReading(*window, 11, col), QStringLiteral("User data 1: 200"));
            QCOMPARE(CellReading(*window, 9, col),
                     QStringLiteral("Диапазон определения стабильности сигнала, старший байт: "
                                    "2, 0x0286A0 (165536)"));
            QCOMPARE(CellReading(*window, 8, col), middle);
        }
        // "Отменить" brings back the values read, and their readings.
        window->BitBtnRetry->click();
        QCOMPARE(CellReading(*window, 11, 2), QStringLiteral("User data 1: 17"));
        QCOMPARE(CellReading(*window, 9, 0), high);
        // The grid itself and the focus holder.
        QCOMPARE(Accessible(window->StringGridNastroyka)->text(QAccessible::Name),
                 QStringLiteral("Параметры прибора"));
        QCOMPARE(Accessible(window->ButtonPusto)->text(QAccessible::Name),
                 QStringLiteral("Панель настройки"));
    }

    void menuFromTheKeyboard_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("shiftF10"); // else the context-menu key
        QTest::newRow("context-menu key, focus holder") << "ButtonPusto" << false;
        QTest::newRow("Shift+F10, focus holder") << "ButtonPusto" << true;
        QTest::newRow("context-menu key, button") << "BitBtnNastroyka" << false;
        QTest::newRow("Shift+F10, port list") << "cbNamePort" << true;
        QTest::newRow("Shift+F10, check box") << "CheckBoxTitleGraph" << true;
        QTest::newRow("context-menu key, chart") << "Chart5" << false;
        QTest::newRow("Shift+F10, chart") << "Chart8" << true;
    }
    void menuFromTheKeyboard() {
        QFETCH(QString, focus);
        QFETCH(bool, shiftF10);
        auto* target = form->findChild<QWidget*>(focus);
        QVERIFY(target);
        if (qobject_cast<TChart*>(target) != nullptr) {
            QTest::mouseClick(target, Qt::LeftButton); // a chart takes the focus by click
        } else {
            target->setFocus();
        }
        QTRY_COMPARE(QApplication::focusWidget(), target);
        QVERIFY(!form->GraphPopupMenu->isVisible());
        if (shiftF10) {
            QTest::keyClick(target, Qt::Key_F10, Qt::ShiftModifier);
        } else {
            PressContextMenuKey();
        }
        QTRY_VERIFY(form->GraphPopupMenu->isVisible());
        form->GraphPopupMenu->hide();
    }

    // A right click on a chart opens no menu: only the keys do.
    void rightClickOnAChartOpensNoMenu() {
        const QPoint at = form->Chart2->rect().center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, form->Chart2->mapToGlobal(at));
        QApplication::sendEvent(form->Chart2, &click);
        // Whatever the click set going has had its turn of the event loop.
        bool turned = false;
        QTimer::singleShot(0, form.get(), [&turned] { turned = true; });
        QTRY_VERIFY(turned);
        QVERIFY(!form->GraphPopupMenu->isVisible());
    }

    // Ctrl+S saves what the charts show and Ctrl+O loads a file, wherever the focus is in
    // the window, also in a field whose context-menu key opens its own edit menu.
    void shortcutsRunTheFileCommands() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("keys.quil"));
        QList<TFileDialog::Kind> asked;
        TFileDialog::ExecuteHook = [&](TFileDialog& dialog) {
            asked << dialog.DialogKind();
            dialog.FileName = path;
            return true;
        };
        for (int k = 1; k <= 8; ++k) {
            for (int x = 0; x < 3; ++x) {
                form->Series(k).AddXY(x, 10 * k + x);
            }
        }
        form->CSpinEditTimer->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), form->CSpinEditTimer);
        QTest::keyClick(form->CSpinEditTimer, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(asked, QList<TFileDialog::Kind>{TFileDialog::Kind::Save});
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll().count('\n'), 3);

        for (int k = 1; k <= 8; ++k) {
            form->Series(k).Clear();
        }
        form->ButtonPusto->setFocus();
        QTest::keyClick(form->ButtonPusto, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(asked,
                 (QList<TFileDialog::Kind>{TFileDialog::Kind::Save, TFileDialog::Kind::Open}));
        QCOMPARE(form->Series(8).Count(), 3);
        QCOMPARE(form->Series(8).GetyValue(2), 82.0);

        // The menu shows the keys beside its items.
        QCOMPARE(form->NSaveDataGraph->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
        QCOMPARE(form->NLoadDataGraph->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    }

    void tabOrdersStay() {
        QCOMPARE(TabOrder(form->BitBtnPuskStop),
                 (QStringList{"BitBtnPuskStop", "CSpinEditTimer", "cbNamePort", "cbBaudRate",
                              "cbAdrPribor", "ButtonPusto", "CSpinEditKolTochGraphOneMoment",
                              "CSpinEditZazorOnGraphic", "CSpinEditPorazryadniySdvig",
                              "CheckBoxTitleGraph", "BitBtnNastroyka", "CSpinEditSleep"}));
        auto settings = OpenSettings();
        QVERIFY(settings);
        QCOMPARE(TabOrder(settings->ButtonPusto),
                 (QStringList{"ButtonPusto", "BitBtnOK", "BitBtnCancel", "StringGridNastroyka",
                              "BitBtnRetry"}));
    }
};

QUILLON_TEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
