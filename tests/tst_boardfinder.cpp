// Finding a lost board: the order of the tries, what counts as a board found, the
// simulated board that hears only its own speed, and the search against it through the
// real serial path. The window is tried in tst_finderwindow.

#include "BoardEngine.h"
#include "BoardFinder.h"
#include "Frames.h"
#include "Functions.h"
#include "PtyBoard.h"
#include "PtyPair.h"
#include "QuillonTestMain.h"
#include "SimulatedLine.h"
#include "Ucrc.h"
#include "Uperemen.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <poll.h>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

const std::vector<int> PanelSpeeds = {2400, 4800, 9600, 19200, 38400, 57600, 115200};

// The configuration block as a board at `address` sends it for a read of it.
std::vector<uint8_t> ConfigReply(int address) {
    BoardRegisters registers = DefaultBoardRegisters();
    registers[0] = uint8_t(address);
    std::vector<uint8_t> reply(FinderReplyLength);
    reply[0] = uint8_t(0x80 | address);
    reply[1] = 0xF0;
    std::copy(registers.begin(), registers.end(), reply.begin() + 2);
    reply[FinderReplyLength - 1] = Crc8(reply.data(), FinderReplyLength - 1);
    return reply;
}

FinderRequest Request(const QString& port, int panelBaud, int panelAddress) {
    FinderRequest request;
    request.port = port;
    request.tries = FinderOrder(PanelSpeeds, panelBaud, panelAddress);
    request.likelyTries = FinderLikelyTries(PanelSpeeds, panelBaud, panelAddress);
    request.sleepMs = 10;
    return request;
}

// Answers every request on the master side of a pseudo-terminal, whatever the speed, with
// what `make` builds for the address asked.
class Responder {
public:
    Responder(int masterFd, std::function<QByteArray(int address)> make)
        : thread_([this, masterFd, make = std::move(make)] { run(masterFd, make); }) {}
    ~Responder() {
        stop_.store(true);
        thread_.join();
    }
    int answered() const { return answered_.load(); }

private:
    void run(int fd, const std::function<QByteArray(int)>& make) {
        QByteArray heard;
        while (!stop_.load()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) {
                continue;
            }
            char buffer[64];
            const auto n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                continue;
            }
            heard.append(buffer, n);
            while (heard.size() >= RequestLength) {
                const QByteArray reply = make(uint8_t(heard[0]) & 0x7F);
                heard.remove(0, RequestLength);
                [[maybe_unused]] const auto w =
                    ::write(fd, reply.constData(), size_t(reply.size()));
                ++answered_;
            }
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

QByteArray AsBytes(const std::vector<uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace

class TestBoardFinder : public QObject {
    Q_OBJECT

    QStringList portMessages_;

private slots:
    void initTestCase() {
        qRegisterMetaType<FinderTry>();
        qRegisterMetaType<FinderEnd>();
    }
    void init() {
        portMessages_.clear();
        SetPortMessageHandler([this](const QString& text) { portMessages_ << text; });
        SleepTime.store(10);
    }
    void cleanup() { SetPortMessageHandler({}); }

    void likeliestFirstEachPairOnce_data() {
        QTest::addColumn<int>("panelBaud");
        QTest::addColumn<int>("panelAddress");
        QTest::addColumn<int>("likely");
        QTest::addColumn<QList<int>>("firstSpeeds"); // of the likely tries, then of the rest
        QTest::addColumn<int>("firstRestAddress");
        QTest::newRow("the defaults")
            << 9600 << 1 << 7 << QList<int>{9600, 2400, 4800, 19200, 38400, 57600, 115200} << 2;
        QTest::newRow("fast line, high address")
            << 115200 << 127 << 7 << QList<int>{115200, 2400, 4800, 9600, 19200, 38400, 57600} << 1;
        QTest::newRow("a speed not in the list")
            << 1200 << 5 << 7 << QList<int>{2400, 4800, 9600, 19200, 38400, 57600, 115200} << 1;
        QTest::newRow("no address to start from")
            << 19200 << 0 << 0 << QList<int>{19200, 2400, 4800, 9600, 38400, 57600, 115200} << 1;
    }
    void likeliestFirstEachPairOnce() {
        QFETCH(int, panelBaud);
        QFETCH(int, panelAddress);
        QFETCH(int, likely);
        QFETCH(QList<int>, firstSpeeds);
        QFETCH(int, firstRestAddress);
        const auto order = FinderOrder(PanelSpeeds, panelBaud, panelAddress);
        QCOMPARE(FinderLikelyTries(PanelSpeeds, panelBaud, panelAddress), likely);
        QCOMPARE(int(order.size()), 7 * 127);
        std::set<std::pair<int, int>> seen;
        for (const FinderTry& t : order) {
            QVERIFY(t.address >= 1 && t.address <= 127);
            QVERIFY(std::count(PanelSpeeds.begin(), PanelSpeeds.end(), t.baud) == 1);
            QVERIFY(seen.insert({t.baud, t.address}).second);
        }
        // The likely tries: the panel's address at every speed, the panel's speed first.
        for (int i = 0; i < likely; ++i) {
            QCOMPARE(order[size_t(i)], (FinderTry{firstSpeeds[i], panelAddress}));
        }
        // The rest speed by speed: the port changes speed once per speed, no more.
        int changes = 0;
        for (size_t i = size_t(likely) + 1; i < order.size(); ++i) {
            changes += order[i].baud != order[i - 1].baud;
        }
        QCOMPARE(changes, 6);
        QCOMPARE(order[size_t(likely)], (FinderTry{firstSpeeds[0], firstRestAddress}));
        if (likely == 0) {
            for (int k = 0; k < 7; ++k) {
                QCOMPARE(order[size_t(k * 127)].baud, firstSpeeds[k]);
            }
        }
    }

    // Judged as the poll cycle judges a measurement: stray bytes after a good block are
    // tolerated and told apart, so they can be counted.
    void onlyAWholeGoodBlockOfTheAddressAskedIsABoard_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("trailing");
        QTest::addColumn<int>("verdict");
        const QByteArray good = AsBytes(ConfigReply(5));
        QByteArray badSum = good;
        badSum[16] = char(badSum[16] ^ 0x5A);
        QTest::newRow("the board at 5") << good << 0 << int(FinderReply::Found);
        QTest::newRow("nothing") << QByteArray() << 0 << int(FinderReply::Silent);
        QTest::newRow("a board at 6")
            << AsBytes(ConfigReply(6)) << 0 << int(FinderReply::NotABoard);
        QTest::newRow("wrong checksum") << badSum << 0 << int(FinderReply::NotABoard);
        QTest::newRow("stray bytes after it") << good << 2 << int(FinderReply::FoundWithExtraBytes);
        QTest::newRow("three stray bytes, written with it")
            << good + QByteArray::fromHex("A55A00") << 0 << int(FinderReply::FoundWithExtraBytes);
        QTest::newRow("a board at 6, stray bytes after it")
            << AsBytes(ConfigReply(6)) << 3 << int(FinderReply::NotABoard);
        QTest::newRow("wrong checksum, stray bytes after it")
            << badSum << 3 << int(FinderReply::NotABoard);
        QTest::newRow("only stray bytes") << QByteArray() << 3 << int(FinderReply::NotABoard);
        QTest::newRow("cut short") << good.left(16) << 0 << int(FinderReply::NotABoard);
        QTest::newRow("a measurement reply")
            << QByteArray(27, char(0)) << 0 << int(FinderReply::NotABoard);
    }
    void onlyAWholeGoodBlockOfTheAddressAskedIsABoard() {
        QFETCH(QByteArray, reply);
        QFETCH(int, trailing);
        QFETCH(int, verdict);
        uint8_t buffer[FinderReplyLength] = {};
        const int received = int(std::min<qsizetype>(reply.size(), FinderReplyLength));
        std::copy(reply.begin(), reply.begin() + received, buffer);
        // A reply longer than the block leaves the rest as bytes after it.
        const int after = trailing + int(reply.size()) - received;
        QCOMPARE(int(JudgeFinderReply(buffer, received, after, 5)), verdict);
    }

    // A strict board is deaf at every speed but its own, on a pseudo-terminal and inside the
    // program; a board that is not strict understands every speed, as before.
    void strictBoardHearsOnlyItsOwnSpeed_data() {
        QTest::addColumn<bool>("inProgram");
        QTest::addColumn<bool>("strict");
        QTest::addColumn<int>("lineBaud");
        QTest::addColumn<bool>("answered");
        for (bool inProgram : {false, true}) {
            const char* where = inProgram ? "in the program" : "on a pseudo-terminal";
            QTest::addRow("%s, strict, its speed", where) << inProgram << true << 19200 << true;
            QTest::addRow("%s, strict, another speed", where) << inProgram << true << 9600 << false;
            QTest::addRow("%s, not strict, another speed", where)
                << inProgram << false << 9600 << true;
        }
    }
    void strictBoardHearsOnlyItsOwnSpeed() {
        QFETCH(bool, inProgram);
        QFETCH(bool, strict);
        QFETCH(int, lineBaud);
        QFETCH(bool, answered);
        PtyBoardOptions options = StrictBoardOptions(19200, 1);
        options.strictSpeed = strict;
        std::unique_ptr<PtyBoard> board;
        BoardRegisters saved{};
        if (inProgram) {
            WithSimulatedBoard([&](BoardEngine& engine) {
                saved = engine.registers();
                engine.setStrictSpeed(strict);
                // Over to 19200 bit/s, as the settings window would move it.
                const auto code = BuildRequest(0x01, 0xF1, uint8_t(CodeForBaud(19200)));
                const auto close = BuildRequest(0x01, 0xFF, 0x02);
                engine.handle(code.data(), 4);
                engine.handle(close.data(), 4);
            });
            NamePort.store(SimulatedBoardPortName());
        } else {
            board = std::make_unique<PtyBoard>(options);
            QVERIFY(board->ok());
            NamePort.store(board->path());
        }
        BaudRate.store(lineBaud);
        QVERIFY(PortOpen(70));
        if (board) {
            QCOMPARE(board->lineBaud(), lineBaud);
        }
        uint8_t reply[FinderReplyLength] = {};
        QCOMPARE(ReadBlock(0x81, 0xF0, 14, reply), answered);
        ClosePort();
        if (inProgram) {
            WithSimulatedBoard([&](BoardEngine& engine) {
                engine.setStrictSpeed(false);
                const auto code = BuildRequest(0x01, 0xF1, saved[1]);
                const auto close = BuildRequest(0x01, 0xFF, 0x02);
                engine.handle(code.data(), 4);
                engine.handle(close.data(), 4);
            });
        }
    }

    // A board whose speed or address was changed and forgotten is found at its own speed and
    // address, and only there.
    void findsAStrictBoardAtItsSpeedAndAddress_data() {
        QTest::addColumn<int>("boardBaud");
        QTest::addColumn<int>("boardAddress");
        QTest::addColumn<int>("panelBaud");
        QTest::addColumn<int>("panelAddress");
        QTest::newRow("as the panel says") << 9600 << 1 << 9600 << 1;
        QTest::newRow("speed forgotten") << 38400 << 5 << 9600 << 5;
        QTest::newRow("address forgotten") << 57600 << 77 << 57600 << 1;
    }
    void findsAStrictBoardAtItsSpeedAndAddress() {
        QFETCH(int, boardBaud);
        QFETCH(int, boardAddress);
        QFETCH(int, panelBaud);
        QFETCH(int, panelAddress);
        PtyBoard board(StrictBoardOptions(boardBaud, boardAddress));
        QVERIFY(board.ok());
        BoardSearch search;
        QSignalSpy found(&search, &BoardSearch::BoardFound);
        QSignalSpy finished(&search, &BoardSearch::Finished);
        QSignalSpy progressed(&search, &BoardSearch::Progressed);
        search.Start(Request(board.path(), panelBaud, panelAddress));
        QVERIFY(search.Running());
        QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1, 20000);
        QCOMPARE(found[0][0].value<FinderTry>(), (FinderTry{boardBaud, boardAddress}));
        // Ten more tries at other addresses find nothing, then the operator cancels.
        const int doneAtFind = progressed.last()[0].toInt();
        QTRY_VERIFY_WITH_TIMEOUT(progressed.last()[0].toInt() >= doneAtFind + 10, 10000);
        search.Cancel();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QCOMPARE(finished[0][0].value<FinderEnd>(), FinderEnd::Cancelled);
        QVERIFY(!search.Running());
        QCOMPARE(found.size(), 1);
        QVERIFY(portMessages_.isEmpty());
        // What the board heard (at its own speed only) were reads of the block.
        int ownAddress = 0;
        for (const auto& request : board.requests()) {
            QCOMPARE(int(request[1]), 0xF0);
            ownAddress += request[0] == (0x80 | boardAddress);
        }
        QCOMPARE(ownAddress, 1);
        // The search closed the port behind it: acquisition may open it again.
        NamePort.store(board.path());
        BaudRate.store(boardBaud);
        QVERIFY(PortOpen(70));
        uint8_t reply[FinderReplyLength] = {};
        QVERIFY(ReadBlock(uint8_t(0x80 | boardAddress), 0xF0, 14, reply));
        ClosePort();
    }

    // Whatever a line sends, only a good block of the address asked is a board; bytes after
    // it do not spoil it, bytes before it do.
    void junkIsNeverABoard_data() {
        QTest::addColumn<int>("junk");
        QTest::addColumn<bool>("found");
        QTest::newRow("a clean block") << 0 << true;
        QTest::newRow("another address answers") << 1 << false;
        QTest::newRow("a wrong checksum") << 2 << false;
        QTest::newRow("stray bytes after the block") << 3 << true;
        QTest::newRow("stray bytes before the block") << 4 << false;
    }
    void junkIsNeverABoard() {
        QFETCH(int, junk);
        QFETCH(bool, found);
        PtyPair pty;
        QVERIFY(pty.ok());
        Responder responder(pty.masterFd(), [junk](int address) {
            QByteArray reply = AsBytes(ConfigReply(junk == 1 ? address % 127 + 1 : address));
            if (junk == 2) {
                reply[16] = char(reply[16] ^ 0x21);
            } else if (junk == 3) {
                reply += QByteArray::fromHex("00");
            } else if (junk == 4) {
                reply.prepend(QByteArray::fromHex("55"));
            }
            return reply;
        });
        FinderRequest request;
        request.port = pty.slavePath();
        request.tries = {{115200, 3}, {115200, 4}, {9600, 3}};
        std::vector<FinderTry> boards;
        std::atomic<bool> cancel{false};
        const FinderEnd end =
            RunBoardSearch(request, cancel, [&](int, const FinderTry& at, FinderReply verdict) {
                if (IsBoard(verdict)) {
                    boards.push_back(at);
                }
            });
        QCOMPARE(end, FinderEnd::Completed);
        QCOMPARE(responder.answered(), 3);
        QCOMPARE(boards.size(), found ? size_t(3) : size_t(0));
    }

    // A board that sends stray bytes after every reply is what acquisition accepts; the
    // search finds it too, and counts the replies that came with them.
    void findsABoardThatAddsStrayBytes() {
        PtyBoardOptions options = StrictBoardOptions(38400, 7);
        options.odds.strayAfter = 1.0;
        PtyBoard board(options);
        QVERIFY(board.ok());
        BoardSearch search;
        QSignalSpy found(&search, &BoardSearch::BoardFound);
        QSignalSpy finished(&search, &BoardSearch::Finished);
        search.Start(Request(board.path(), 9600, 7));
        QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1, 20000);
        QCOMPARE(found[0][0].value<FinderTry>(), (FinderTry{38400, 7}));
        search.Cancel();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QCOMPARE(search.ExtraByteReplies(), 1);
        QVERIFY(board.misbehaviourCount(Misbehaviour::StrayAfter) >= 1);

        // And the poll cycle's own read of the same block at the speed found agrees.
        NamePort.store(board.path());
        BaudRate.store(38400);
        QVERIFY(PortOpen(70));
        uint8_t reply[FinderReplyLength] = {};
        QVERIFY(ReadBlock(0x80 | 7, 0xF0, 14, reply));
        ClosePort();
    }

    void timeLeftFollowsThePaceSoFar_data() {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<int>("leftMs");
        // A timeline of four tries of 10 ms each.
        QTest::newRow("nothing done yet") << 0 << 0 << -1;
        QTest::newRow("on time") << 2 << 20 << 20;
        QTest::newRow("twice as slow") << 2 << 40 << 40;
        QTest::newRow("far slower: held to four times") << 2 << 1000 << 80;
        QTest::newRow("far faster: held to half") << 2 << 1 << 10;
        QTest::newRow("all done") << 4 << 50 << 0;
    }
    void timeLeftFollowsThePaceSoFar() {
        QFETCH(int, done);
        QFETCH(int, elapsedMs);
        QFETCH(int, leftMs);
        const std::vector<int64_t> timeline = {0, 10, 20, 30, 40};
        QCOMPARE(FinderTimeLeftMs(timeline, done, elapsedMs), int64_t(leftMs));
    }

    void timeLeftTexts() {
        QCOMPARE(FinderTimeLeftText(0), QStringLiteral("Осталось около 1 с"));
        QCOMPARE(FinderTimeLeftText(24100), QStringLiteral("Осталось около 25 с"));
        QCOMPARE(FinderTimeLeftText(65000), QStringLiteral("Осталось около 1 мин 05 с"));
        // The whole silent line at the panel's defaults: the half minute the search takes.
        const FinderRequest request = Request(QStringLiteral("COM1"), 9600, 1);
        const std::vector<int64_t> timeline =
            FinderSilentTimeline(request.tries, request.likelyTries, request.sleepMs);
        QCOMPARE(timeline.size(), request.tries.size() + 1);
        QVERIFY2(timeline.back() > 25000 && timeline.back() < 40000,
                 qPrintable(QString::number(timeline.back())));
    }

    void missingPortIsSaidOnce() {
        BoardSearch search;
        QSignalSpy finished(&search, &BoardSearch::Finished);
        search.Start(Request(QStringLiteral("/dev/quillon-no-such-port"), 9600, 1));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QCOMPARE(finished[0][0].value<FinderEnd>(), FinderEnd::OpenFailed);
        QCOMPARE(
            FinderEndText(FinderEnd::OpenFailed, QStringLiteral("/dev/quillon-no-such-port"), 0,
                          search.OpenFailure()),
            QStringLiteral("Не могу открыть \"/dev/quillon-no-such-port\": нет такого устройства"));
        QVERIFY(portMessages_.isEmpty());
    }
};

QUILLON_TEST_GUILESS_MAIN(TestBoardFinder)
#include "tst_boardfinder.moc"
