// The board finder window: what it says when the port vanishes under it, and the way from
// the panel's menu: refused while acquiring, otherwise it finds the board on the panel's
// port and the board chosen becomes the panel's speed and address.

#include "BoardFinder.h"
#include "Functions.h"
#include "MainWindowFixture.h"
#include "PtyBoard.h"
#include "PtyPair.h"
#include "QuillonTestMain.h"
#include "UPoiskPribora.h"
#include "Uperemen.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

const std::vector<int> PanelSpeeds = {2400, 4800, 9600, 19200, 38400, 57600, 115200};

QString AccessibleName(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface != nullptr ? iface->text(QAccessible::Name) : QString();
}

} // namespace

class TestFinderWindow : public QObject {
    Q_OBJECT

    QStringList portMessages_;

private slots:
    void init() {
        portMessages_.clear();
        SetPortMessageHandler([this](const QString& text) { portMessages_ << text; });
        SleepTime.store(10);
    }
    void cleanup() { SetPortMessageHandler({}); }

    // The line vanishes in the middle of a search: one clear message and nothing else.
    void vanishingPortEndsTheSearchWithOneMessage() {
        auto board = std::make_unique<PtyBoard>(StrictBoardOptions(115200, 9));
        QVERIFY(board->ok());
        QComboBox port, baud, address;
        port.addItem(board->path());
        for (int speed : PanelSpeeds) {
            baud.addItem(QString::number(speed));
        }
        baud.setCurrentText(QStringLiteral("9600"));
        for (int a = 1; a <= 127; ++a) {
            address.addItem(QString::number(a));
        }
        TFormPoiskPribora window({&port, &baud, &address});
        QSignalSpy finished(&window.Search(), &BoardSearch::Finished);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(window.ProgressPoisk->value() >= 10, 10000);
        board->hangUp();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QCOMPARE(finished[0][0].value<FinderEnd>(), FinderEnd::PortLost);
        const QString text =
            QStringLiteral("Связь с портом \"%1\" потеряна: поиск прерван").arg(port.currentText());
        QCOMPARE(window.laSostoyanie->text(), text);
        // The search has ended, and what it handed on before has been delivered.
        QTRY_VERIFY_WITH_TIMEOUT(!window.Search().Running(), 10000);
        bool turned = false;
        QTimer::singleShot(0, this, [&turned] { turned = true; });
        QTRY_VERIFY(turned);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(window.laSostoyanie->text(), text);
        QVERIFY(window.Found().empty());
        QVERIFY(portMessages_.isEmpty());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(window.BitBtnOtmena->text(), QStringLiteral("Закрыть"));
    }

    // A board that adds stray bytes after its replies is found; the window says how long
    // the rest would take and offers to stop, and stopped it keeps the board to choose.
    void foundBoardOffersToStop() {
        PtyBoardOptions options = StrictBoardOptions(19200, 9);
        options.odds.strayAfter = 1.0;
        PtyBoard board(options);
        QVERIFY(board.ok());
        QComboBox port, baud, address;
        port.addItem(board.path());
        for (int speed : PanelSpeeds) {
            baud.addItem(QString::number(speed));
        }
        baud.setCurrentText(QStringLiteral("9600"));
        for (int a = 1; a <= 127; ++a) {
            address.addItem(QString::number(a));
        }
        address.setCurrentText(QStringLiteral("9"));
        TFormPoiskPribora window({&port, &baud, &address});
        QSignalSpy finished(&window.Search(), &BoardSearch::Finished);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(AccessibleName(window.laOstalos).startsWith(QStringLiteral("Осталось около ")));
        QTRY_COMPARE_WITH_TIMEOUT(window.ListPribory->count(), 1, 20000);
        QCOMPARE(window.ListPribory->item(0)->text(), QStringLiteral("19200 бит/с, адрес 9"));
        QVERIFY(window.BitBtnStop->isVisible());
        QVERIFY(window.laNaiden->isVisible());
        // The search goes on meanwhile, with the time it has left.
        const int doneAtFind = window.ProgressPoisk->value();
        QTRY_VERIFY_WITH_TIMEOUT(window.ProgressPoisk->value() >= doneAtFind + 5, 10000);
        QVERIFY(AccessibleName(window.laOstalos).startsWith(QStringLiteral("Осталось около ")));
        QVERIFY(finished.isEmpty());

        QTest::mouseClick(window.BitBtnStop, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QCOMPARE(finished[0][0].value<FinderEnd>(), FinderEnd::Cancelled);
        QVERIFY(window.isVisible());
        QCOMPARE(AccessibleName(window.laSostoyanie),
                 QStringLiteral("Поиск остановлен. Найдено приборов: 1 (ответов с лишними "
                                "байтами после блока: 1)"));
        QVERIFY(!window.BitBtnStop->isVisible());
        QVERIFY(window.laOstalos->text().isEmpty());
        QCOMPARE(window.BitBtnOtmena->text(), QStringLiteral("Закрыть"));
        QVERIFY(window.BitBtnVybrat->isEnabled());
        QCOMPARE(window.Found(), (std::vector<FinderTry>{{19200, 9}}));
        QVERIFY(portMessages_.isEmpty());
    }

    // A port held by another program: the window says so, with that reason, and nothing
    // else (no box of its own, no search).
    void busyPortIsSaidWithItsReason() {
        PtyPair pty;
        QVERIFY(pty.ok());
        QSerialPort holder(pty.slavePath());
        QVERIFY(holder.open(QIODevice::ReadWrite));
        QComboBox port, baud, address;
        port.addItem(pty.slavePath());
        for (int speed : PanelSpeeds) {
            baud.addItem(QString::number(speed));
        }
        address.addItem(QStringLiteral("1"));
        TFormPoiskPribora window({&port, &baud, &address});
        QSignalSpy finished(&window.Search(), &BoardSearch::Finished);
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QCOMPARE(finished[0][0].value<FinderEnd>(), FinderEnd::OpenFailed);
        QCOMPARE(window.laSostoyanie->text(),
                 QStringLiteral("Не могу открыть \"%1\": порт занят другой программой")
                     .arg(pty.slavePath()));
        QVERIFY(portMessages_.isEmpty());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    // From the panel's menu: refused while acquiring; otherwise the window searches the
    // panel's port, and the board chosen becomes the panel's speed and address.
    void menuFindsTheBoardAndSetsThePanel() {
        PtyBoard board(StrictBoardOptions(19200, 9));
        QVERIFY(board.ok());
        auto form = OpenMainWindow();
        PollFast(*form);
        UsePort(*form, board.path()); // 115200 bit/s, address 1: the board is silent there
        QVERIFY(form->GraphPopupMenu->actions().contains(form->NPoiskPribora));
        QCOMPARE(form->NPoiskPribora->text(), QStringLiteral("Найти прибор"));

        form->BitBtnPuskStop->click();
        QTRY_VERIFY_WITH_TIMEOUT(form->TimerGraphic->isActive(), 10000);
        QVERIFY(WaitIdle(*form, 10000));
        QString refusal;
        QTimer::singleShot(0, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                refusal = box->objectName() + QLatin1Char('|') + box->text();
                box->accept();
            }
        });
        form->NPoiskPribora->trigger();
        QCOMPARE(refusal, QStringLiteral("FinderRefusedBox|Поиск прибора невозможен во время "
                                         "опроса: сначала нажмите \"Стоп\""));
        QVERIFY(form->findChildren<TFormPoiskPribora*>().isEmpty());
        form->BitBtnPuskStop->click();
        QVERIFY(WaitIdle(*form, 10000));
        QVERIFY(!IsRunning(*form));

        form->cbAdrPribor->setCurrentText(QStringLiteral("9"));
        QString listed;
        // A board never listed closes the window after a minute, so the test fails at once.
        QElapsedTimer searching;
        searching.start();
        bool gaveUp = false;
        QObject driver; // its timers end with the test
        std::function<void()> drive = [&] {
            auto* window = qobject_cast<TFormPoiskPribora*>(QApplication::activeModalWidget());
            if (searching.elapsed() > 60000) {
                gaveUp = true;
                if (window != nullptr) {
                    window->reject();
                }
                return;
            }
            if (window == nullptr || window->ListPribory->count() == 0) {
                QTimer::singleShot(20, &driver, drive);
                return;
            }
            listed = window->ListPribory->item(0)->text();
            QTest::mouseClick(window->BitBtnVybrat, Qt::LeftButton);
        };
        QTimer::singleShot(0, &driver, drive);
        form->NPoiskPribora->trigger(); // returns once the window has closed
        QVERIFY2(!gaveUp, "no board was listed within a minute");
        QCOMPARE(listed, QStringLiteral("19200 бит/с, адрес 9"));
        QCOMPARE(form->cbBaudRate->currentText(), QStringLiteral("19200"));
        QCOMPARE(form->cbAdrPribor->currentText(), QStringLiteral("9"));

        // And acquisition polls it there.
        form->BitBtnPuskStop->click();
        QTRY_VERIFY_WITH_TIMEOUT(KolDataGraph.load() > 3, 10000);
        QVERIFY(CloseMainWindow(form, 10000));
    }
};

QUILLON_TEST_MAIN(TestFinderWindow)
#include "tst_finderwindow.moc"
