// The settings window with real widgets on the offscreen platform, talking to the
// simulated board on a real pseudo-terminal through the main window's port choice.
#include "BoardEngine.h"
#include "Functions.h"
#include "GuiHandOff.h"
#include "PtyBoard.h"
#include "QuillonApplication.h"
#include "QuillonTestMain.h"
#include "SettingsLink.h"
#include "UNastroyka.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

namespace {

struct Frame {
    int address;
    int reg;
    int value;
};
using Frames = QList<Frame>;

bool operator==(const Frame& a, const Frame& b) {
    return a.address == b.address && a.reg == b.reg && a.value == b.value;
}

} // namespace

namespace QTest {
template <> char* toString(const Frame& f) {
    return qstrdup(QByteArrayLiteral("(") + QByteArray::number(f.address) + ", " +
                   QByteArray::number(f.reg) + ", " + QByteArray::number(f.value) + ")");
}
} // namespace QTest

namespace {

constexpr int BoardAddress = 5;

// Address 5 at 115200 bit/s (code 6), stability range 0x0186A0, other bytes recognisable.
BoardRegisters StartRegisters() {
    return {BoardAddress, 6, 10, 2, 1, 0, 4, 0xA0, 0x86, 0x01, 50, 11, 12, 13};
}

std::unique_ptr<PtyBoard> MakeBoard() {
    PtyBoardOptions options;
    options.baud = 115200;
    options.registers = StartRegisters();
    return std::make_unique<PtyBoard>(options);
}

// The requests the board heard from index `from` on, as (address, register, value).
Frames Heard(const PtyBoard& board, size_t from = 0) {
    Frames frames;
    const auto requests = board.requests();
    for (size_t i = from; i < requests.size(); ++i) {
        const auto& r = requests[i];
        frames << Frame{r.at(0), r.at(1), r.at(2)};
    }
    return frames;
}

const Frame ConfigRead{0x80 | BoardAddress, 240, 13};

} // namespace

class TestSettingsWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TFormQuillon> main_;
    QStringList portMessages_;

    // Points the main window's lists at the board: its path, its address, 115200 bit/s.
    void AimAt(const PtyBoard& board, int address = BoardAddress) {
        QComboBox* ports = main_->cbNamePort;
        int i = ports->findText(board.path());
        if (i < 0) {
            ports->addItem(board.path());
            i = ports->count() - 1;
        }
        ports->setCurrentIndex(i);
        main_->cbAdrPribor->setCurrentIndex(address - 1);
        main_->cbBaudRate->setCurrentIndex(6);
    }

    // A window on the main window's line, shown and active, its read not yet awaited.
    std::unique_ptr<TFormNastroyka> ShowWindow() {
        std::unique_ptr<TFormNastroyka> window = main_->CreateSettingsWindow();
        window->show();
        // A dialog counts as active while its main window is; the focus needs its own.
        window->activateWindow();
        if (!QTest::qWaitFor([&] { return window->isActiveWindow(); })) {
            return nullptr;
        }
        return window;
    }

    // As above, once the board's registers (or the failure to read them) are in.
    std::unique_ptr<TFormNastroyka> OpenWindow() {
        auto window = ShowWindow();
        if (!window || !QTest::qWaitFor([&] { return window->ReadFinished(); }, 10000)) {
            return nullptr;
        }
        return window;
    }

    // Clicks "Запомнить" and waits until the writes it started have ended.
    static void ClickOkAndWait(TFormNastroyka& window) {
        QTest::mouseClick(window.BitBtnOK, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !window.Writing(); }, 20000));
        QCoreApplication::processEvents();
    }

    // Types text into the value cell of a row as the operator does: select the cell (which
    // normalises), open its editor, type, and press Enter.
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
        // The delegate commits Enter through the event queue.
        return QTest::qWaitFor([&] { return window.OpenEditor(row) == nullptr; });
    }

    static QString Value(const TFormNastroyka& window, int row) {
        return window.StringGridNastroyka->item(row, TFormNastroyka::ColValue)->text();
    }
    static QString Name(const TFormNastroyka& window, int row) {
        return window.StringGridNastroyka->item(row, TFormNastroyka::ColName)->text();
    }

    // The port is free again: a new open on the same line works and reaches the board.
    bool PortReopens() {
        SettingsLink::WaitIdle(); // the window's close runs behind its line work
        portMessages_.clear();
        const bool opened = PortOpen(70);
        uint8_t reply[ParamCount + 3] = {};
        const bool read = ReadBlock(uint8_t(AdrPribor.load() | 0x80), 240, ParamCount, reply);
        ClosePort();
        return opened && read && portMessages_.isEmpty();
    }

    void CollectPortMessages() {
        SetPortMessageHandler([this](const QString& text) {
            GuiHandOff::instance().Call([this, &text] { portMessages_ << text; });
        });
    }

private slots:
    void initTestCase() {
        main_ = std::make_unique<TFormQuillon>();
        FormQuillon = main_.get();
        main_->show();
        QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
        // Told on the settings window's line thread; kept on the GUI thread as the program
        // shows it there.
        CollectPortMessages();
    }
    void cleanupTestCase() {
        SetPortMessageHandler({});
        FormQuillon = nullptr;
        main_.reset();
    }
    void init() {
        SleepTime.store(0);
        portMessages_.clear();
    }

    void readFillsTheGrid() {
        auto board = MakeBoard();
        AimAt(*board);
        auto window = OpenWindow();
        QVERIFY(window);
        QCOMPARE(FormNastroyka, window.get());
        QCOMPARE(Heard(*board), Frames{ConfigRead});
        const BoardRegisters regs = StartRegisters();
        for (int k = 0; k < ParamCount; ++k) {
            QCOMPARE(Value(*window, k), QString::number(regs[k]));
            QCOMPARE(int(window->NastroykaRead[k]), int(regs[k]));
            QCOMPARE(int(window->NastroykaEdit[k]), int(regs[k]));
        }
        QCOMPARE(Name(*window, 0), QStringLiteral("Адрес устройства в сети"));
        QCOMPARE(Name(*window, 8), QStringLiteral("0x0186A0 (100000)"));
        QCOMPARE(Name(*window, 9), QString());
        QVERIFY(portMessages_.isEmpty());
        // Shown with the focus on the shrunk focus sink and no cell edited.
        QCOMPARE(window->ButtonPusto->size(), QSize(0, 0));
        QCOMPARE(QApplication::focusWidget(), window->ButtonPusto);
        QCOMPARE(window->windowTitle(), QStringLiteral("Настройка"));
        window.reset();
        QCOMPARE(FormNastroyka, nullptr);
    }

    void nothingChangedSendsNothing() {
        auto board = MakeBoard();
        AimAt(*board);
        auto window = OpenWindow();
        QVERIFY(window);
        // Visiting cells normalises without changing anything in range.
        window->StringGridNastroyka->setFocus();
        window->StringGridNastroyka->setCurrentCell(3, TFormNastroyka::ColValue);
        window->StringGridNastroyka->setCurrentCell(10, TFormNastroyka::ColValue);
        ClickOkAndWait(*window);
        QVERIFY(!window->isVisible());
        QCOMPARE(Heard(*board), Frames{ConfigRead}); // not even the closing command
        QVERIFY(!window->FlagZapis);
        QVERIFY(PortReopens());
    }

    void changedRegistersGoOutInTheFixedOrder() {
        auto board = MakeBoard();
        AimAt(*board);
        auto window = OpenWindow();
        QVERIFY(window);
        QVERIFY(TypeInto(*window, 13, "99"));   // user data 3
        QVERIFY(TypeInto(*window, 2, "20"));    // response delay
        QVERIFY(TypeInto(*window, 10, "51"));   // diagnostics
        QVERIFY(TypeInto(*window, 3, "11"));    // gain, 11 AND 7 = 3
        QVERIFY(TypeInto(*window, 9, "2"));     // stability high
        QVERIFY(TypeInto(*window, 11, "-255")); // user data 1: low eight bits = 1
        ClickOkAndWait(*window);
        QVERIFY(!window->isVisible());
        const Frames expected{{BoardAddress, 251, 1},  {BoardAddress, 253, 99},
                              {BoardAddress, 243, 3},  {BoardAddress, 250, 51},
                              {BoardAddress, 242, 20}, {BoardAddress, 249, 2},
                              {BoardAddress, 255, 2}};
        QCOMPARE(Heard(*board, 1), expected);
        QVERIFY(window->FlagZapis);
        const auto regs = board->registers();
        QCOMPARE(int(regs[13]), 99);
        QCOMPARE(int(regs[3]), 3);
        QCOMPARE(int(regs[11]), 1);
        QVERIFY(PortReopens());
    }

    void newAddressIsWrittenLastAndFollowed() {
        auto board = MakeBoard();
        AimAt(*board);
        auto window = OpenWindow();
        QVERIFY(window);
        QVERIFY(TypeInto(*window, 0, "7"));
        ClickOkAndWait(*window);
        QCOMPARE(Heard(*board, 1), (Frames{{BoardAddress, 240, 7}, {7, 255, 2}}));
        QCOMPARE(main_->cbAdrPribor->currentText(), QStringLiteral("7"));
        QCOMPARE(AdrPribor.load(), 7);
        QVERIFY(PortReopens()); // the board answers at its new address
    }

    void newBaudCodeMovesTheSpeedList() {
        auto board = MakeBoard();
        AimAt(*board);
        auto window = OpenWindow();
        QVERIFY(window);
        QVERIFY(TypeInto(*window, 1, "3"));
        ClickOkAndWait(*window);
        QCOMPARE(Heard(*board, 1), (Frames{{BoardAddress, 241, 3}, {BoardAddress, 255, 2}}));
        QCOMPARE(main_->cbBaudRate->currentText(), QStringLiteral("19200"));
        QCOMPARE(BaudRate.load(), 115200); // the new speed counts from the next opening
        QCOMPARE(AdrPribor.load(), BoardAddress);
    }

    // Address 0 (typed as 0 or reached as 128 AND 127) reaches no board: the row falls
    // back to the address read and nothing is written.
    void addressZeroIsNeverWritten_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("0") << "0";
        QTest::newRow("128") << "128";
    }
    void addressZeroIsNeverWritten() {
        QFETCH(QString, typed);
        auto board = MakeBoard();
        AimAt(*board);
        auto window = OpenWindow();
        QVERIFY(window);
        QVERIFY(TypeInto(*window, 0, typed));
        window->StringGridNastroyka->setCurrentCell(4, TFormNastroyka::ColValue);
        QCOMPARE(Value(*window, 0), QString::number(BoardAddress));
        QVERIFY(!window->IsChanged(0));
        ClickOkAndWait(*window);
        QCOMPARE(Heard(*board, 1), Frames{});
        QCOMPARE(main_->cbAdrPribor->currentText(), QString::number(BoardAddress));
    }

    // A board that stops answering between the read and the write: nothing is reported as
    // done. The window stays with the edits, names what was not written, moves no list, and
    // a second try once the board is back writes what is still missing.
    void unacknowledgedWritesAreToldAndRetried() {
        auto board = MakeBoard();
        AimAt(*board);
        auto window = OpenWindow();
        QVERIFY(window);
        QVERIFY(TypeInto(*window, 1, "4"));
        QVERIFY(TypeInto(*window, 6, "3"));
        QVERIFY(TypeInto(*window, 0, "7"));
        window->StringGridNastroyka->setCurrentCell(10, TFormNastroyka::ColValue);
        board->setSilent(true);
        ClickOkAndWait(*window);
        QCOMPARE(Heard(*board, 1), (Frames{{BoardAddress, 241, 4},
                                           {BoardAddress, 246, 3},
                                           {BoardAddress, 240, 7},
                                           {BoardAddress, 255, 2}}));
        QVERIFY(window->isVisible());
        QTRY_VERIFY(window->WriteFailureBox() != nullptr);
        const QString told = window->WriteFailureBox()->text();
        QVERIFY2(told.contains(ParamName(0)) && told.contains(ParamName(1)) &&
                     told.contains(ParamName(6)),
                 qPrintable(told));
        QVERIFY(window->IsChanged(0) && window->IsChanged(1) && window->IsChanged(6));
        QCOMPARE(Value(*window, 6), QStringLiteral("3"));
        QCOMPARE(main_->cbAdrPribor->currentText(), QString::number(BoardAddress));
        QCOMPARE(main_->cbBaudRate->currentText(), QStringLiteral("115200"));
        QCOMPARE(AdrPribor.load(), BoardAddress);

        board->setSilent(false);
        const size_t before = board->requests().size();
        window->WriteFailureBox()->button(QMessageBox::Retry)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 20000);
        QCOMPARE(Heard(*board, before), (Frames{{BoardAddress, 241, 4},
                                                {BoardAddress, 246, 3},
                                                {BoardAddress, 240, 7},
                                                {7, 255, 2}}));
        QCOMPARE(main_->cbAdrPribor->currentText(), QStringLiteral("7"));
        QCOMPARE(main_->cbBaudRate->currentText(), QStringLiteral("38400"));
    }

    // Only the closing command went unanswered: a second try sends it alone.
    void unacknowledgedClosingIsSentAgain() {
        auto board = MakeBoard();
        AimAt(*board);
        auto window = OpenWindow();
        QVERIFY(window);
        QVERIFY(TypeInto(*window, 12, "40"));
        window->StringGridNastroyka->setCurrentCell(10, TFormNastroyka::ColValue);
        board->setSilentAfterReplies(1); // the write is answered, the closing command not
        ClickOkAndWait(*window);
        QTRY_VERIFY(window->WriteFailureBox() != nullptr);
        QVERIFY(window->WriteFailureBox()->text().contains(QStringLiteral("завершения")));
        QVERIFY(!window->IsChanged(12)); // the board holds it now
        board->setSilent(false);
        const size_t before = board->requests().size();
        window->WriteFailureBox()->button(QMessageBox::Retry)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 20000);
        QCOMPARE(Heard(*board, before), (Frames{{BoardAddress, 255, 2}}));
    }

    // A silent board never holds the window: it shows, and "Выйти" and the close box
    // close it at once, while the read still runs out its attempts.
    void silentBoardLeavesTheWindowResponsive_data() {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Выйти") << false;
        QTest::newRow("close box") << true;
    }
    void silentBoardLeavesTheWindowResponsive() {
        QFETCH(bool, closeBox);
        auto board = MakeBoard();
        AimAt(*board);
        board->setSilent(true);
        auto window = ShowWindow();
        QVERIFY(window);
        QVERIFY(!window->ReadFinished());
        if (closeBox) {
            window->close();
        } else {
            QTest::mouseClick(window->BitBtnCancel, Qt::LeftButton);
        }
        QVERIFY(!window->isVisible());
        QVERIFY(!window->ReadFinished());
        window.reset();
        board->setSilent(false);
        QVERIFY(PortReopens());
    }

    void failedReadLeavesTheGridEmpty() {
        auto board = MakeBoard();
        AimAt(*board);
        board->setSilent(true);
        auto window = OpenWindow();
        QVERIFY(window);
        QCOMPARE(Heard(*board).size(), 1); // one transaction, not retried
        for (int k = 0; k < ParamCount; ++k) {
            QCOMPARE(Value(*window, k), QString());
            QCOMPARE(int(window->NastroykaRead[k]), 0);
        }
        QCOMPARE(Name(*window, 8), QStringLiteral("0x000000 (0)"));
        // The window says what it asked, and offers to look for the board.
        QTRY_VERIFY(window->ReadFailureBox() != nullptr);
        QCOMPARE(window->ReadFailureBox()->text(),
                 QStringLiteral("Нет ответа от прибора: порт \"%1\", 115200 бит/с, адрес %2.")
                     .arg(board->path())
                     .arg(BoardAddress));
        bool offered = false;
        for (QAbstractButton* button : window->ReadFailureBox()->buttons()) {
            offered = offered || button->text() == QStringLiteral("Найти прибор");
        }
        QVERIFY(offered);
        // "Запомнить" before the grid ever had the focus: empty cells change nothing.
        window->BitBtnOK->click();
        QVERIFY(!window->isVisible());
        QCOMPARE(Heard(*board).size(), 1);
        QVERIFY(portMessages_.isEmpty());
    }

    void failedOpenIsToldAndTheWindowOpens() {
        main_->cbNamePort->addItem(QStringLiteral("/dev/quillon-no-such-port"));
        main_->cbNamePort->setCurrentIndex(main_->cbNamePort->count() - 1);
        auto window = OpenWindow();
        QVERIFY(window);
        QCOMPARE(portMessages_,
                 QStringList{QStringLiteral(
                     "Не могу открыть \"/dev/quillon-no-such-port\": нет такого устройства")});
        QCOMPARE(Value(*window, 0), QString());
        QCOMPARE(Name(*window, 8), QStringLiteral("0x000000 (0)"));
        // The reason has been told: no second box speaks of a silent board or offers the
        // finder, which cannot help with a port that is not there.
        QCoreApplication::processEvents();
        QVERIFY(window->ReadFailureBox() == nullptr);
    }

    // "Настройка" on a port that is not there, with the program's own boxes: the message
    // stands above the settings window (not beneath it, where it would block it unseen),
    // and once it is closed "Выйти" closes the window at once.
    void missingPortIsToldAboveTheWindowWhichThenCloses() {
        InstallPortMessageHandler();
        main_->cbNamePort->addItem(QStringLiteral("/dev/quillon-no-such-port"));
        main_->cbNamePort->setCurrentIndex(main_->cbNamePort->count() - 1);
        QString told;
        bool aboveTheWindow = false;
        bool readFailureShown = false;
        bool exitClicked = false;
        QTimer operatorHand;
        operatorHand.setInterval(20);
        connect(&operatorHand, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box != nullptr && box->objectName() == QStringLiteral("PortMessageBox")) {
                told = box->text();
                aboveTheWindow = FormNastroyka != nullptr && box->parentWidget() == FormNastroyka;
                box->accept();
            } else if (!told.isEmpty() && FormNastroyka != nullptr &&
                       FormNastroyka->ReadFinished() && !exitClicked) {
                readFailureShown = FormNastroyka->ReadFailureBox() != nullptr;
                exitClicked = true;
                QTest::mouseClick(FormNastroyka->BitBtnCancel, Qt::LeftButton);
            }
        });
        operatorHand.start();
        QTest::mouseClick(main_->BitBtnNastroyka, Qt::LeftButton); // returns once closed
        operatorHand.stop();
        CollectPortMessages();
        QVERIFY(!told.isEmpty());
        QVERIFY(aboveTheWindow);
        QVERIFY(exitClicked);
        QVERIFY(!readFailureShown);
        QCOMPARE(told, QStringLiteral(
                           "Не могу открыть \"/dev/quillon-no-such-port\": нет такого устройства"));
        QVERIFY(FormNastroyka == nullptr);
        main_->cbNamePort->removeItem(main_->cbNamePort->count() - 1);
    }

    void keyFilter_data() {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QChar>("key");
        QTest::addColumn<bool>("passes");
        QTest::newRow("digit") << "12" << QChar(u'7') << true;
        QTest::newRow("zero") << "" << QChar(u'0') << true;
        QTest::newRow("backspace") << "12" << QChar(u'\b') << true;
        QTest::newRow("first minus") << "12" << QChar(u'-') << true;
        QTest::newRow("second minus") << "-12" << QChar(u'-') << false;
        QTest::newRow("minus after digits") << "1-" << QChar(u'-') << false;
        QTest::newRow("letter") << "12" << QChar(u'a') << false;
        QTest::newRow("Cyrillic letter") << "12" << QChar(u'ж') << false;
        QTest::newRow("plus") << "12" << QChar(u'+') << false;
        QTest::newRow("blank") << "12" << QChar(u' ') << false;
        QTest::newRow("point") << "12" << QChar(u'.') << false;
        QTest::newRow("Arabic-Indic digit") << "12" << QChar(u'\u0663') << false;
    }
    void keyFilter() {
        QFETCH(QString, cell);
        QFETCH(QChar, key);
        QFETCH(bool, passes);
        auto board = MakeBoard();
        AimAt(*board);
        TFormNastroyka window(main_->ChosenBoardLine(), main_.get());
        QVERIFY(QTest::qWaitFor([&] { return window.ReadFinished(); }, 10000));
        window.StringGridNastroyka->item(6, TFormNastroyka::ColValue)->setText(cell);
        window.SelRow = 6;
        QChar typed = key;
        window.StringGridNastroykaKeyPress(typed);
        QCOMPARE(typed, passes ? key : QChar());
    }

    void typingIntoTheGrid() {
        auto board = MakeBoard();
        AimAt(*board);
        auto window = OpenWindow();
        QVERIFY(window);
        QTableWidget* grid = window->StringGridNastroyka;
        grid->setFocus();
        grid->setCurrentCell(2, TFormNastroyka::ColValue);
        // A letter typed on the grid opens no editor and changes nothing.
        QTest::keyClick(grid, Qt::Key_A, Qt::NoModifier);
        QCOMPARE(QApplication::focusWidget(), grid);
        QCOMPARE(Value(*window, 2), QStringLiteral("10"));
        // A digit opens the editor with that digit.
        QTest::keyClick(grid, Qt::Key_1, Qt::NoModifier);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("1"));
        QTest::keyClicks(editor, "a-2-.x");
        QCOMPARE(editor->text(), QStringLiteral("1-2")); // letters and a second minus gone
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClick(editor, Qt::Key_Backspace);
        QCOMPARE(editor->text(), QStringLiteral("1"));
        QTest::keyClicks(editor, "-");
        QCOMPARE(editor->text(), QStringLiteral("1-")); // the minus may come back
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(Value(*window, 2), QStringLiteral("1-"));
        // Moving on normalises: "1-" is no number and falls back to the value read.
        grid->setCurrentCell(5, TFormNastroyka::ColValue);
        QCOMPARE(Value(*window, 2), QStringLiteral("10"));
        QCOMPARE(window->SelRow, 5);
        // A paste brings nothing in.
        grid->editItem(grid->item(5, TFormNastroyka::ColValue));
        editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QApplication::clipboard()->setText(QStringLiteral("abc"));
        editor->selectAll();
        QTest::keySequence(editor, QKeySequence::Paste);
        QCOMPARE(editor->text(), QStringLiteral("0"));
    }

    void leavingTheGridNormalises() {
        auto board = MakeBoard();
        AimAt(*board);
        auto window = OpenWindow();
        QVERIFY(window);
        QVERIFY(TypeInto(*window, 6, "15")); // filtering: 15 AND 7 = 7
        QCOMPARE(Value(*window, 6), QStringLiteral("15"));
        window->BitBtnRetry->setFocus(); // the grid loses the focus
        QCOMPARE(Value(*window, 6), QStringLiteral("7"));
        QVERIFY(window->IsChanged(6));
        QCOMPARE(int(window->NastroykaEdit[6]), 7);
    }

    void retryRestoresTheValuesRead() {
        auto board = MakeBoard();
        AimAt(*board);
        auto window = OpenWindow();
        QVERIFY(window);
        QVERIFY(TypeInto(*window, 7, "1"));
        QVERIFY(TypeInto(*window, 12, "200"));
        window->StringGridNastroyka->setCurrentCell(0, TFormNastroyka::ColValue);
        QVERIFY(window->IsChanged(7));
        QVERIFY(window->IsChanged(12));
        QCOMPARE(Name(*window, 9), QStringLiteral("0x018601 (99841)"));
        QTest::mouseClick(window->BitBtnRetry, Qt::LeftButton);
        QVERIFY(window->isVisible());
        for (int k = 0; k < ParamCount; ++k) {
            QVERIFY2(!window->IsChanged(k), qPrintable(QString::number(k)));
            QCOMPARE(Value(*window, k), QString::number(StartRegisters()[k]));
        }
        QCOMPARE(Name(*window, 9), QString());
        QCOMPARE(QApplication::focusWidget(), window->ButtonPusto);
        QCOMPARE(Heard(*board, 1), Frames{});
    }

    // Every way of closing frees the port.
    void closingClosesThePort_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("close box") << "close box";
        QTest::newRow("Выйти") << "cancel";
        QTest::newRow("Запомнить") << "ok";
    }
    void closingClosesThePort() {
        QFETCH(QString, way);
        auto board = MakeBoard();
        AimAt(*board);
        auto window = OpenWindow();
        QVERIFY(window);
        QVERIFY(TypeInto(*window, 12, "1"));
        if (way == "close box") {
            window->close();
        } else if (way == "cancel") {
            QTest::mouseClick(window->BitBtnCancel, Qt::LeftButton);
        } else {
            ClickOkAndWait(*window);
        }
        QVERIFY(!window->isVisible());
        QCOMPARE(Heard(*board, 1).size(), way == "ok" ? 2 : 0);
        QVERIFY(PortReopens());
    }

    void escapeDoesNotClose() {
        auto board = MakeBoard();
        AimAt(*board);
        auto window = OpenWindow();
        QVERIFY(window);
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(window->isVisible());
    }

    // Through the main window's entry point: each opening is a new window that reads the
    // board again and forgets what the last one edited.
    void eachOpeningReadsAgain() {
        auto board = MakeBoard();
        AimAt(*board);
        QStringList seen;
        std::function<void()> drive;
        drive = [&] {
            TFormNastroyka* window = FormNastroyka;
            if (window == nullptr || !window->isVisible() || !window->ReadFinished()) {
                QTimer::singleShot(10, drive);
                return;
            }
            seen << Value(*window, 12);
            window->StringGridNastroyka->item(12, TFormNastroyka::ColValue)->setText("77");
            window->BitBtnCancel->click();
        };
        QTimer::singleShot(0, drive);
        OpenSettingsWindow(main_->ChosenBoardLine(), main_.get(), {});
        QCOMPARE(FormNastroyka, nullptr);
        QTimer::singleShot(0, drive);
        OpenSettingsWindow(main_->ChosenBoardLine(), main_.get(), {});
        QCOMPARE(seen, (QStringList{"12", "12"}));
        QCOMPARE(Heard(*board), (Frames{ConfigRead, ConfigRead}));
        QVERIFY(PortReopens());
    }

    void placedOverTheMainWindow_data() {
        QTest::addColumn<QPoint>("mainPos");
        QTest::addColumn<QSize>("mainSize");
        QTest::addColumn<QPoint>("expected");
        // Frames add the same margins to both windows, so they cancel in the differences.
        QTest::newRow("inside") << QPoint(100, 50) << QSize(800, 600) << QPoint(346, 133);
        QTest::newRow("odd differences truncate")
            << QPoint(10, 20) << QSize(801, 602) << QPoint(256, 104);
        QTest::newRow("narrow at the left edge")
            << QPoint(0, 40) << QSize(200, 500) << QPoint(0, 90);
        QTest::newRow("beyond the left and top edges")
            << QPoint(-700, -500) << QSize(800, 600) << QPoint(0, 0);
    }
    void placedOverTheMainWindow() {
        QFETCH(QPoint, mainPos);
        QFETCH(QSize, mainSize);
        QFETCH(QPoint, expected);
        auto board = MakeBoard();
        AimAt(*board);
        const QRect before = main_->geometry();
        main_->setMinimumSize(0, 0);
        main_->resize(mainSize);
        main_->move(mainPos); // places the frame
        const QRect frame = main_->frameGeometry();
        if (frame.topLeft() != mainPos || main_->size() != mainSize) {
            main_->setGeometry(before);
            QSKIP("the platform placed the main window elsewhere");
        }
        auto window = OpenWindow();
        QVERIFY(window);
        QCOMPARE(window->frameGeometry().topLeft(), expected);
        QCOMPARE(window->size(), QSize(308, 350));
        window.reset();
        main_->setGeometry(before);
    }

    // A changed value is bold pure blue on light grey; an unchanged one has the grid's
    // colours, the selection's when selected.
    void gridColours() {
        auto board = MakeBoard();
        AimAt(*board);
        auto window = OpenWindow();
        QVERIFY(window);
        QTableWidget* grid = window->StringGridNastroyka;
        QVERIFY(TypeInto(*window, 4, "2"));
        grid->setCurrentCell(10, TFormNastroyka::ColValue);
        QVERIFY(window->IsChanged(4));
        QVERIFY(TypeInto(*window, 8, "1")); // stability middle: row 9's name turns blue
        grid->setCurrentCell(10, TFormNastroyka::ColValue);
        const QImage image = grid->viewport()->grab().toImage();
        auto cellRect = [&](int row, int col) {
            return grid->visualItemRect(grid->item(row, col));
        };
        auto countColour = [&](const QRect& rect, QRgb colour) {
            int n = 0;
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
                }
            }
            return n;
        };
        const QRgb blue = qRgb(0, 0, 255);
        const QRgb grey = qRgb(0xDD, 0xDD, 0xDD);
        const QRect changed = cellRect(4, TFormNastroyka::ColValue);
        QCOMPARE(image.pixel(changed.topLeft() + QPoint(1, 1)) & 0xFFFFFF, grey & 0xFFFFFF);
        QVERIFY(countColour(changed, blue) > 5);
        const QRect unchanged = cellRect(3, TFormNastroyka::ColValue);
        const QColor base = grid->palette().color(QPalette::Base);
        QCOMPARE(QColor(image.pixel(unchanged.topLeft() + QPoint(1, 1))), base);
        QCOMPARE(countColour(unchanged, blue), 0);
        QCOMPARE(countColour(unchanged, grey), 0);
        const QRect selected = cellRect(10, TFormNastroyka::ColValue);
        const QColor corner(image.pixel(selected.topLeft() + QPoint(1, 1)));
        QVERIFY2(corner == grid->palette().color(QPalette::Active, QPalette::Highlight) ||
                     corner == grid->palette().color(QPalette::Inactive, QPalette::Highlight),
                 qPrintable(corner.name()));
        QVERIFY(countColour(cellRect(9, TFormNastroyka::ColName), blue) > 5);
        QCOMPARE(countColour(cellRect(8, TFormNastroyka::ColName), blue), 0);
    }
};

QUILLON_TEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
