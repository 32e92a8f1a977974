// What the main window is for a screen reader and what it tells one without being asked:
// the pacing of what is said (by table), the window and its panes, the lists read by
// caption and choice, F6 and the keys among the charts, the readout told on a key, and a
// run and its link told as they change, against a simulated board on a pseudo-terminal.

#include "AnnouncementPacer.h"
#include "Announcer.h"
#include "ChartNavigator.h"
#include "MainWindowFixture.h"
#include "PtyBoard.h"
#include "QuillonTestMain.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <memory>

namespace {

QAccessibleInterface* Accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

} // namespace

class TestAnnouncements : public QObject {
    Q_OBJECT

    std::unique_ptr<TFormQuillon> form;
    QStringList said;
    QList<qint64> saidAtMs;
    QElapsedTimer clock;

    bool saidSomething(const QString& start) const {
        return std::any_of(said.begin(), said.end(),
                           [&](const QString& text) { return text.startsWith(start); });
    }

private slots:
    // Steps: "cT:TEXT" the subject reads TEXT at T ms, "dT" the waiting text is asked for
    // at T, "f" a new beginning. Expected: "T:TEXT" for each text said, in order.
    void pacing_data() {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first change at once") << 2000 << "c0:A"
                                              << "0:A";
        QTest::newRow("the same again is not news") << 2000 << "c0:A c5000:A"
                                                    << "0:A";
        QTest::newRow("within the gap it waits for its end") << 2000 << "c0:A c500:B d1999 d2000"
                                                             << "0:A 2000:B";
        QTest::newRow("flapping back within the gap says nothing")
            << 2000 << "c0:A c500:B c900:A d2000"
            << "0:A";
        QTest::newRow("the newest of several is said") << 2000 << "c0:A c100:B c200:C d2000"
                                                       << "0:A 2000:C";
        QTest::newRow("after the gap at once") << 2000 << "c0:A c2500:B"
                                               << "0:A 2500:B";
        QTest::newRow("the gap runs from the last text said")
            << 2000 << "c0:A c500:B d2000 c2500:A d3999 d4000"
            << "0:A 2000:B 4000:A";
        QTest::newRow("a new beginning may say the same again") << 2000 << "c0:A f c5000:A"
                                                                << "0:A 5000:A";
        QTest::newRow("a new beginning drops what waits") << 2000 << "c0:A c500:B f d2000"
                                                          << "0:A";
        QTest::newRow("a new beginning keeps the gap") << 2000 << "c0:A f c500:A d2000"
                                                       << "0:A 2000:A";
        QTest::newRow("without a gap every change at once") << 0 << "c0:A c1:B c1:A c2:A"
                                                            << "0:A 1:B 1:A";
    }
    void pacing() {
        QFETCH(int, gapMs);
        QFETCH(QString, steps);
        QFETCH(QString, expected);
        AnnouncementPacer pacer(gapMs);
        QStringList out;
        for (const QString& step : steps.split(QLatin1Char(' '))) {
            if (step == QLatin1String("f")) {
                pacer.Forget();
                continue;
            }
            const QString at = step.mid(1).section(QLatin1Char(':'), 0, 0);
            const int64_t t = at.toLongLong();
            const std::optional<QString> text =
                step.startsWith(QLatin1Char('c'))
                    ? pacer.Change(step.section(QLatin1Char(':'), 1), t)
                    : pacer.Due(t);
            if (text) {
                out << at + QLatin1Char(':') + *text;
            }
        }
        QCOMPARE(out.join(QLatin1Char(' ')), expected);
    }

    void init() {
        form = OpenMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        said.clear();
        saidAtMs.clear();
        clock.start();
        connect(form->Announcer(), &TAnnouncer::Said, this, [this](const QString& text) {
            said << text;
            saidAtMs << clock.elapsed();
        });
    }
    void cleanup() {
        QVERIFY(CloseMainWindow(form, 20000));
        KolDataGraph.store(0);
        PosViewGraph.store(0);
    }

    // The window is a window of two named panes; a screen reader following the focus finds
    // the window that holds it.
    void windowAndPanes() {
        QAccessibleInterface* window = Accessible(form.get());
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Quillon"));
        QCOMPARE(Accessible(form->PanelQuillon)->role(), QAccessible::Pane);
        QCOMPARE(Accessible(form->PanelQuillon)->text(QAccessible::Name),
                 QStringLiteral("Графики каналов"));
        QAccessibleInterface* panel = Accessible(form->PanelQuillonBottom);
        QCOMPARE(panel->role(), QAccessible::Pane);
        QCOMPARE(panel->text(QAccessible::Name), QStringLiteral("Панель управления"));
        QCOMPARE(Accessible(form->Panel1)->role(), QAccessible::Separator);
        QCOMPARE(Accessible(form->BitBtnPuskStop)->parent()->object(), form->PanelQuillonBottom);
        QCOMPARE(panel->parent()->object(), form.get());
        // The announcer is a notification in a status line of the window (a reader says what
        // such a notification tells without its role's name), neither of them one of the
        // window's children.
        QAccessibleInterface* announcer = Accessible(form->Announcer());
        QCOMPARE(announcer->role(), QAccessible::Notification);
        QAccessibleInterface* statusLine = announcer->parent();
        QVERIFY(statusLine != nullptr);
        QCOMPARE(statusLine->role(), QAccessible::StatusBar);
        QCOMPARE(statusLine->childCount(), 1);
        QCOMPARE(statusLine->child(0)->object(), form->Announcer());
        QCOMPARE(statusLine->indexOfChild(announcer), 0);
        QCOMPARE(statusLine->parent()->object(), form.get());
        for (int i = 0; i < window->childCount(); ++i) {
            QVERIFY(window->child(i)->object() != form->Announcer());
            QVERIFY(window->child(i)->object() != statusLine->object());
        }
    }

    void listsReadByCaptionAndChoice_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("firstLabel");
        QTest::newRow("port") << "cbNamePort"
                              << "Выбор порта"
                              << "Label6";
        QTest::newRow("speed") << "cbBaudRate"
                               << "Скорость порта"
                               << "Label7";
        QTest::newRow("address") << "cbAdrPribor"
                                 << "Адрес прибора"
                                 << "Label8";
    }
    void listsReadByCaptionAndChoice() {
        QFETCH(QString, list);
        QFETCH(QString, caption);
        QFETCH(QString, firstLabel);
        auto* box = form->PanelQuillonBottom->findChild<QComboBox*>(list);
        QVERIFY(box);
        QAccessibleInterface* iface = Accessible(box);
        QCOMPARE(iface->role(), QAccessible::ComboBox);
        QCOMPARE(iface->text(QAccessible::Name), caption);
        // The label a reader takes for the caption holds all of it.
        const auto labels = iface->relations(QAccessible::Label);
        QVERIFY(!labels.isEmpty());
        QCOMPARE(labels.first().first->object()->objectName(), firstLabel);
        QCOMPARE(labels.first().first->text(QAccessible::Name), caption);
        for (int index : {box->count() - 1, 0}) {
            box->setCurrentIndex(index);
            QCOMPARE(iface->text(QAccessible::Value), box->currentText());
            QAccessibleTextInterface* text = iface->textInterface();
            QVERIFY(text);
            QCOMPARE(text->text(0, text->characterCount()), box->currentText());
        }
        // A choice changed by an arrow in the closed list is told.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(box->currentIndex(), 1);
        QVERIFY(!said.isEmpty());
        QCOMPARE(said.last(), box->currentText());
        QCOMPARE(iface->childCount(), 1); // the list that opens
        QCOMPARE(iface->child(0)->object(), static_cast<QObject*>(box->view()));
    }

    // F6 goes from the panel to the charts and back, each to where the focus was; on a
    // chart, Tab and the arrows up and down go to the next chart, Shift+Tab back. The
    // panel's own Tab order stays without the charts.
    void f6AndTheKeysAmongTheCharts() {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->cbBaudRate->setFocus();
        QTRY_VERIFY(form->cbBaudRate->hasFocus());
        QTest::keyClick(form->cbBaudRate, Qt::Key_F6);
        QTRY_COMPARE(QApplication::focusWidget(), form->Chart1);
        struct Step {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            TChart* to;
        };
        const Step steps[] = {
            {Qt::Key_Tab, {}, form->Chart2},     {Qt::Key_Down, {}, form->Chart3},
            {Qt::Key_Backtab, {}, form->Chart2}, {Qt::Key_Up, {}, form->Chart1},
            {Qt::Key_Up, {}, form->Chart8},      {Qt::Key_Tab, {}, form->Chart1},
            {Qt::Key_Down, {}, form->Chart2},
        };
        for (const Step& step : steps) {
            QTest::keyClick(QApplication::focusWidget(), step.key, step.modifiers);
            QCOMPARE(QApplication::focusWidget(), step.to);
        }
        QTest::keyClick(form->Chart2, Qt::Key_F6);
        QTRY_COMPARE(QApplication::focusWidget(), form->cbBaudRate);
        QTest::keyClick(form->cbBaudRate, Qt::Key_F6);
        QTRY_COMPARE(QApplication::focusWidget(), form->Chart2); // where it was
        // An enlarged chart leaves the others without room: Tab stays on it.
        QTest::keyClick(form->Chart2, Qt::Key_F6);
        form->ChartDblClick(5);
        QTest::keyClick(form->cbBaudRate, Qt::Key_F6);
        QTRY_COMPARE(QApplication::focusWidget(), form->Chart5);
        QTest::keyClick(form->Chart5, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->Chart5);
        form->ChartDblClick(5);
    }

    // A key that moves the readout has it told: the sample and the eight values, and that
    // the view is held when a run goes on behind it; the chart's description says the same
    // while it has the focus.
    void readoutToldOnAKey() {
        constexpr int32_t rows = 300;
        for (int c = 0; c < KanalCount; ++c) {
            for (int32_t r = 0; r < rows; ++r) {
                DataGraph[c][r] = (c + 1) * 1000 + r;
            }
        }
        KolDataGraph.store(rows, std::memory_order_release);
        form->TimerFullGraphicsTimer();
        for (int k = 1; k <= 8; ++k) {
            form->Chart(k)->RepaintNow();
        }
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->ButtonPusto->setFocus();
        QTest::keyClick(form->ButtonPusto, Qt::Key_F6);
        QTRY_COMPARE(QApplication::focusWidget(), form->Chart1);
        QTest::keyClick(form->Chart1, Qt::Key_Plus);
        QTRY_VERIFY(!said.isEmpty());
        const QString text = said.last();
        QVERIFY2(text.startsWith(QStringLiteral("Отсчёт")), qPrintable(text));
        for (int k = 1; k <= 8; ++k) {
            QVERIFY2(text.contains(QStringLiteral("Канал %1: %2").arg(k).arg(k)), qPrintable(text));
        }
        QVERIFY(!text.contains(QStringLiteral("Вид удержан"))); // no run behind it
        QCOMPARE(Accessible(form->Chart1)->text(QAccessible::Description), text);
        QTest::keyClick(form->Chart1, Qt::Key_Tab);
        QCOMPARE(Accessible(form->Chart1)->text(QAccessible::Description),
                 QStringLiteral("Отсчёты с 0 по 299, значения от 1000 до 1299"));
    }

    // A run is told as it starts and stops, the board as it falls silent and answers again;
    // a flapping line is told of at most once in two seconds.
    void runAndLinkTold() {
        PtyBoard board;
        QVERIFY(board.ok());
        UsePort(*form, board.path());
        PollFast(*form);
        form->BitBtnPuskStop->click();
        QTRY_VERIFY_WITH_TIMEOUT(said.contains(QStringLiteral("Опрос прибора начат")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(board.goodMeasurements().size() >= 10, 20000);
        board.setSilent(true);
        QTRY_VERIFY_WITH_TIMEOUT(saidSomething(QStringLiteral("Нет ответа от прибора")), 20000);
        board.setSilent(false);
        QTRY_VERIFY_WITH_TIMEOUT(said.contains(QStringLiteral("Прибор снова отвечает")), 20000);
        // The line flaps: silent, answering, silent ... many times within seconds.
        for (int flap = 0; flap < 12; ++flap) {
            board.setSilent(flap % 2 == 0);
            QTest::qWait(flap % 2 == 0 ? 1300 : 300);
        }
        board.setSilent(false);
        QTRY_VERIFY_WITH_TIMEOUT(said.last() == QStringLiteral("Прибор снова отвечает"), 20000);
        QList<qint64> link;
        for (int i = 0; i < said.size(); ++i) {
            if (said[i].startsWith(QStringLiteral("Нет ответа")) ||
                said[i] == QStringLiteral("Прибор снова отвечает")) {
                link << saidAtMs[i];
            }
        }
        QVERIFY(link.size() >= 2);
        for (int i = 1; i < link.size(); ++i) {
            QVERIFY2(link[i] - link[i - 1] >= TAnnouncer::LinkGapMs - 20,
                     qPrintable(QStringLiteral("%1 ms apart").arg(link[i] - link[i - 1])));
        }
        form->BitBtnPuskStop->click();
        QTRY_VERIFY_WITH_TIMEOUT(said.last() == QStringLiteral("Опрос прибора остановлен"), 20000);
        QCOMPARE(said.count(QStringLiteral("Опрос прибора начат")), 1);
    }
};

QUILLON_TEST_MAIN(TestAnnouncements)
#include "tst_announcements.moc"
