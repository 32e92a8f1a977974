// The device link over a real pseudo-terminal: open, register write and block read as
// the program does them, against the simulated board or a responder that sends exactly
// the bytes a case needs.
#include "BoardEngine.h"
#include "Frames.h"
#include "Functions.h"
#include "LinkOwner.h"
#include "PollCycle.h"
#include "PtyBoard.h"
#include "PtyPair.h"
#include "QuillonTestMain.h"
#include "SerialPortLine.h"
#include "SimulatedLine.h"
#include "Ucrc.h"
#include "Uperemen.h"
#include "WorkerThread.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <fcntl.h>
#include <future>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

// One step of a Responder script. The gap runs from the end of the previous step, so gaps of 0, 30
// and 40 ms put the last piece about 70 ms after the request was read. Empty bytes are allowed and
// send nothing.
struct Piece {
    int gapMs;
    QByteArray bytes;
};

// Waits for one request on the master side, then plays its script: each piece after
// its gap. The gaps are the behaviour under test, not a wait for something.
class Responder {
public:
    Responder(int masterFd, QList<Piece> script)
        : thread_([this, masterFd, script] { run(masterFd, script); }) {}
    ~Responder() { finish(); }
    // The request as it arrived, once the whole script has been played.
    QByteArray request() {
        finish();
        return request_;
    }
    // When its last byte arrived, once the whole script has been played.
    std::chrono::steady_clock::time_point requestArrived() {
        finish();
        return requestArrived_;
    }
    // When the last piece of the script was written.
    std::chrono::steady_clock::time_point scriptEnded() {
        finish();
        return scriptEnded_;
    }

private:
    void finish() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    void run(int fd, const QList<Piece>& script) {
        QElapsedTimer clock;
        clock.start();
        while (request_.size() < RequestLength && clock.elapsed() < 5000) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
                char buffer[16];
                const auto n = ::read(fd, buffer, size_t(RequestLength - request_.size()));
                if (n > 0) {
                    request_.append(buffer, n);
                }
            }
        }
        requestArrived_ = std::chrono::steady_clock::now();
        for (const auto& piece : script) {
            std::this_thread::sleep_for(std::chrono::milliseconds(piece.gapMs));
            [[maybe_unused]] const auto n =
                ::write(fd, piece.bytes.constData(), size_t(piece.bytes.size()));
        }
        scriptEnded_ = std::chrono::steady_clock::now();
    }

    QByteArray request_;
    std::chrono::steady_clock::time_point requestArrived_;
    std::chrono::steady_clock::time_point scriptEnded_;
    std::thread thread_;
};

// The checksum covers every byte passed in, header included, and goes last. The array is taken by
// value, so the caller's copy stays as it was.
QByteArray WithChecksum(QByteArray bytes) {
    bytes.append(
        char(Crc8(reinterpret_cast<const uint8_t*>(bytes.constData()), int32_t(bytes.size()))));
    return bytes;
}

// A good 27-byte measurement reply whose readings all carry the given value.
QByteArray MeasurementReply(uint8_t fill) {
    // Two header bytes, the same 81 D0 that open the request, then 24 data bytes and the checksum:
    // 2 + 24 + 1 = 27. Different fill values let a test tell one valid reply from another.
    return WithChecksum(QByteArray::fromHex("81D0") + QByteArray(24, char(fill)));
}

// Lower-case hex, so expected values must be written in lower case too; a failed comparison then
// prints readable bytes.
QByteArray Hex(const std::vector<uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex();
}

// Bytes waiting in the pseudo-terminal's input queue, seen through a second descriptor.
int Waiting(int fd) {
    // A failed query gives -1, which equals no byte count, so a wait on this value cannot succeed
    // by mistake.
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// A read time-out no transaction that fails fast comes near.
constexpr int LongReadTimeoutMs = 60000;

// Fills the shared settings the link works with, so it comes before PortOpen in each test. They
// outlast a test; the default pause of 0 also clears the pause an earlier test may have set.
void UsePort(const QString& name, int baud = 115200, int sleepMs = 0) {
    NamePort.store(name);
    BaudRate.store(baud);
    SleepTime.store(sleepMs);
}

} // namespace

class TestLink : public QObject {
    Q_OBJECT

    QStringList messages_;

private slots:
    void init() {
        messages_.clear();
        // Collects what the link would tell the user, so a test can check both the text and that
        // nothing was said.
        SetPortMessageHandler([this](const QString& text) { messages_ << text; });
    }
    void cleanup() {
        // The port is closed while the handler is still in place. The handler is then dropped
        // because it holds a pointer to this object.
        ClosePort();
        SetPortMessageHandler({});
    }

    void workedRequestsGoOutExactly() {
        PtyBoard board;
        QVERIFY(board.ok());
        UsePort(board.path());
        QVERIFY(PortOpen(70));
        QVERIFY(messages_.isEmpty());
        uint8_t reply[MeasurementReplyLength + 4];
        // The array is four bytes longer than a reply and filled with 0xEE, so a write past the
        // end would change the byte checked last.
        std::fill(std::begin(reply), std::end(reply), uint8_t(0xEE));
        QVERIFY(ReadBlock(0x81, 0xD0, 24, reply));
        QVERIFY(WriteRegister(0x01, 0xFF, 0x02));
        const auto requests = board.requests();
        QCOMPARE(int(requests.size()), 2);
        QCOMPARE(Hex(requests[0]), QByteArray("81d017d0"));
        QCOMPARE(Hex(requests[1]), QByteArray("01ff02c9"));
        const auto sent = board.goodMeasurements();
        QCOMPARE(int(sent.size()), 1);
        // The board keeps the 24 data bytes alone, so the comparison skips the two header bytes of
        // the reply.
        QVERIFY(std::equal(sent[0].begin(), sent[0].end(), reply + 2));
        // Nothing is written past the reply.
        QCOMPARE(int(reply[MeasurementReplyLength]), 0xEE);
    }

    void repliesAreJudgedWhole_data() {
        QTest::addColumn<bool>("read");
        QTest::addColumn<QList<Piece>>("script");
        QTest::addColumn<bool>("accepted");
        const QByteArray good = MeasurementReply(0x42);
        QTest::newRow("read, whole") << true << QList<Piece>{{0, good}} << true;
        // The pieces hold 5, 10 and 12 bytes, 27 together, and each gap is shorter than the 70 ms
        // read time-out.
        QTest::newRow("read, in pieces within the time-out")
            << true << QList<Piece>{{0, good.left(5)}, {30, good.mid(5, 10)}, {40, good.mid(15)}}
            << true;
        // The gap of 200 ms is longer than two attempts of 70 ms, so the first 20 bytes must be
        // kept from one attempt to the next and the last 7 added to them.
        QTest::newRow("read, pieces across several attempts")
            << true << QList<Piece>{{0, good.left(20)}, {200, good.mid(20)}} << true;
        // Here the header is 00 00 and not the 81 D0 of the request, and the reply still passes:
        // the checksum decides. The next row differs from it in the lowest bit of the checksum
        // alone.
        QTest::newRow("read, 26 zeros and 0x3F")
            << true << QList<Piece>{{0, QByteArray(26, '\0') + char(0x3F)}} << true;
        QTest::newRow("read, 26 zeros and 0x3E")
            << true << QList<Piece>{{0, QByteArray(26, '\0') + char(0x3E)}} << false;
        // The first 26 bytes are good and the last has one bit flipped, so the verdict has to wait
        // for the piece that comes 50 ms later.
        QTest::newRow("read, wrong checksum in a late piece")
            << true << QList<Piece>{{0, good.left(26)}, {50, QByteArray(1, char(good[26] ^ 1))}}
            << false;
        // A write is answered by two bytes, and the second must repeat the checksum of the
        // request, the C9 that ends 01 FF 02 C9. The four write rows change one byte or the other
        // to show that only the second counts.
        QTest::newRow("write, echo of the checksum")
            << false << QList<Piece>{{0, QByteArray::fromHex("00C9")}} << true;
        QTest::newRow("write, byte 0 is never looked at")
            << false << QList<Piece>{{0, QByteArray::fromHex("C9C9")}} << true;
        QTest::newRow("write, wrong echo")
            << false << QList<Piece>{{0, QByteArray::fromHex("C9C8")}} << false;
        QTest::newRow("write, echo in byte 0 only")
            << false << QList<Piece>{{0, QByteArray::fromHex("C900")}} << false;
    }
    void repliesAreJudgedWhole() {
        QFETCH(bool, read);
        QFETCH(QList<Piece>, script);
        QFETCH(bool, accepted);
        PtyPair pty;
        QVERIFY(pty.ok());
        UsePort(pty.slavePath());
        QVERIFY(PortOpen(70));
        // The responder has to be running before the transaction, which blocks this thread until
        // it has its verdict.
        Responder responder(pty.masterFd(), script);
        uint8_t reply[MeasurementReplyLength] = {};
        if (read) {
            QCOMPARE(ReadBlock(0x81, 0xD0, 24, reply), accepted);
            // Checked for refused replies as well: a bad answer must not hide a wrong request. The
            // call also waits for the script to end.
            QCOMPARE(responder.request().toHex(), QByteArray("81d017d0"));
            if (accepted) {
                // The caller gets the reply as it came, header and checksum included, so the
                // pieces joined in order are the expected value.
                QByteArray whole;
                for (const auto& piece : script) {
                    whole += piece.bytes;
                }
                QCOMPARE(QByteArray(reinterpret_cast<const char*>(reply), 27), whole);
            }
        } else {
            QCOMPARE(WriteRegister(0x01, 0xFF, 0x02), accepted);
            QCOMPARE(responder.request().toHex(), QByteArray("01ff02c9"));
        }
    }

    void shortReplyIsRejectedAfterAllAttempts_data() {
        QTest::addColumn<bool>("read");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("read, 26 of 27 bytes") << true << MeasurementReply(0x10).left(26);
        // An empty piece writes nothing, so this row stands for a board that heard the request and
        // stayed silent.
        QTest::newRow("read, nothing") << true << QByteArray();
        QTest::newRow("write, 1 of 2 bytes") << false << QByteArray::fromHex("C9");
    }
    void shortReplyIsRejectedAfterAllAttempts() {
        QFETCH(bool, read);
        QFETCH(QByteArray, bytes);
        PtyPair pty;
        UsePort(pty.slavePath());
        QVERIFY(PortOpen(70));
        Responder responder(pty.masterFd(), {{0, bytes}});
        // Started after the port is open, so the time of opening does not count. The full wait is
        // 30 × 70 = 2100 ms, and the limit of 1900 leaves 200 ms of slack.
        QElapsedTimer clock;
        clock.start();
        uint8_t reply[MeasurementReplyLength] = {};
        QVERIFY(!(read ? ReadBlock(0x81, 0xD0, 24, reply) : WriteRegister(0x01, 0xFF, 0x02)));
        // Thirty attempts of 70 ms each: the link keeps asking rather than giving up early.
        QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));
    }

    void bytesBeforeTheRequestAreDiscarded() {
        PtyPair pty;
        UsePort(pty.slavePath());
        // O_NOCTTY keeps the terminal from becoming the controlling one of the test process. This
        // descriptor only counts waiting bytes and takes none, so the queue is as the link will
        // find it.
        const int probe =
            ::open(pty.slavePath().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        QVERIFY(probe >= 0);
        QVERIFY(PortOpen(70));
        // A complete, valid late reply from an earlier request sits in the input queue.
        const QByteArray stale = MeasurementReply(0x11);
        QCOMPARE(::write(pty.masterFd(), stale.constData(), size_t(stale.size())),
                 ssize_t(stale.size()));
        // The old reply must have reached the input queue before the transaction starts. If it
        // were still on its way, it could arrive after the purge and be taken for the answer,
        // since its checksum is good.
        QTRY_COMPARE(Waiting(probe), int(stale.size()));
        const QByteArray fresh = MeasurementReply(0x22);
        // The fresh reply leaves only once the request has been read, so it comes after the old
        // bytes; the fill values 0x22 and 0x11 show which one was accepted.
        Responder responder(pty.masterFd(), {{0, fresh}});
        uint8_t reply[MeasurementReplyLength] = {};
        QVERIFY(ReadBlock(0x81, 0xD0, 24, reply));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(reply), 27), fresh);
        ::close(probe);
    }

    void bytesBeyondTheReplyAreLeftForTheNextPurge() {
        PtyPair pty;
        UsePort(pty.slavePath());
        QVERIFY(PortOpen(70));
        const QByteArray first = MeasurementReply(0x33);
        uint8_t reply[MeasurementReplyLength + 8];
        std::fill(std::begin(reply), std::end(reply), uint8_t(0xEE));
        {
            // Five bytes follow the valid reply, fewer than the eight spare ones in the array, so
            // reading them too would show. The block ends this responder before the second starts
            // on the same descriptor; two at once could each take part of a request.
            Responder responder(pty.masterFd(), {{0, first + QByteArray::fromHex("0102030405")}});
            QVERIFY(ReadBlock(0x81, 0xD0, 24, reply));
            QCOMPARE(responder.request().toHex(), QByteArray("81d017d0"));
        }
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(reply), 27), first);
        for (int i = MeasurementReplyLength; i < MeasurementReplyLength + 8; ++i) {
            QCOMPARE(int(reply[i]), 0xEE); // the extra bytes were not read
        }
        // Had they been kept, the next reply would start with them and fail its checksum.
        const QByteArray second = MeasurementReply(0x44);
        Responder responder(pty.masterFd(), {{0, second}});
        QVERIFY(ReadBlock(0x81, 0xD0, 24, reply));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(reply), 27), second);
    }

    // What a refused open is called, from what the device node shows and what the port
    // said; the group is named only where joining it would let the user in.
    void portOpenFailureIsNamed_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("groupMayUse");
        QTest::addColumn<int>("errorNumber");
        QTest::addColumn<bool>("lockRefused");
        QTest::addColumn<QString>("text");
        // COM names count from 1 and the device nodes from 0, so COM2 appears as /dev/ttyS1 in
        // each text.
        const QString open = QStringLiteral("Не могу открыть \"COM2\": ");
        QTest::newRow("no node") << false << true << "" << false << 0 << false
                                 << open + "нет такого устройства (/dev/ttyS1)";
        // The node exists and may be used, yet the open ends in EIO: a node with nothing behind it
        // is reported just like a missing one.
        QTest::newRow("node without hardware")
            << true << true << "dialout" << true << int(EIO) << false
            << open + "нет такого устройства (/dev/ttyS1)";
        QTest::newRow("held by another program")
            << true << true << "dialout" << true << 0 << true
            << open + "порт занят другой программой (/dev/ttyS1)";
        QTest::newRow("exclusive elsewhere")
            << true << true << "dialout" << true << int(EBUSY) << false
            << open + "порт занят другой программой (/dev/ttyS1)";
        QTest::newRow("group may use it")
            << true << false << "dialout" << true << int(EACCES) << false
            << open + "нет прав на доступ к порту (/dev/ttyS1). "
                      "Нужно состоять в группе \"dialout\"";
        QTest::newRow("group may not") << true << false << "dialout" << false << int(EACCES)
                                       << false << open + "нет прав на доступ к порту (/dev/ttyS1)";
        // The group could use the port here too, but it is root, so the text does not suggest
        // joining it.
        QTest::newRow("root's own") << true << false << "root" << true << int(EACCES) << false
                                    << open + "нет прав на доступ к порту (/dev/ttyS1)";
        // With no error number and no refused lock, the port's own words are passed on.
        QTest::newRow("anything else") << true << true << "dialout" << true << 0 << false
                                       << open + "Какая-то ошибка (/dev/ttyS1)";
    }
    void portOpenFailureIsNamed() {
        QFETCH(bool, exists);
        QFETCH(bool, usable);
        QFETCH(QString, group);
        QFETCH(bool, groupMayUse);
        QFETCH(int, errorNumber);
        QFETCH(bool, lockRefused);
        QFETCH(QString, text);
        // The facts are made up by hand and no port is opened, so the result does not depend on
        // the devices or groups of the machine.
        const PortNodeFacts facts{exists, usable, group, groupMayUse};
        const PortOpenFailure failure =
            ClassifyPortOpen(DevicePathForPortName(QStringLiteral("COM2")), facts, errorNumber,
                             lockRefused, QStringLiteral("Какая-то ошибка"));
        const QString said = PortOpenFailedText(QStringLiteral("COM2"), failure);
        // The text may go on with a command for joining the group. Only its beginning is compared,
        // so the rest of the command is left open.
        QVERIFY2(said == text || said.startsWith(text + QStringLiteral(": sudo usermod")),
                 qPrintable(said));
    }

    // "Fast" is told from slow by the read time-out: a minute here, so that a call that
    // waited for it would overrun a deadline far beyond any slow moment of a busy machine.
    void failedOpenIsReportedAndTransactionsFailFast() {
        QTemporaryDir dir;
        // A name inside a new temporary folder, so no such device can exist. The pause of 150 ms
        // gives the later check its lower bound: two transactions take at least 300 ms.
        const QString name = dir.filePath(QStringLiteral("no-such-port"));
        UsePort(name, 9600, 150);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!PortOpen(LongReadTimeoutMs));
        QVERIFY(clock.elapsed() < LongReadTimeoutMs / 3);
        QCOMPARE(hPort.load(), InvalidPortHandle);
        QCOMPARE(
            messages_,
            QStringList{QStringLiteral("Не могу открыть \"%1\": нет такого устройства").arg(name)});

        uint8_t reply[MeasurementReplyLength] = {};
        clock.restart();
        QVERIFY(!ReadBlock(0x81, 0xD0, 24, reply));
        QVERIFY(!WriteRegister(0x01, 0xFF, 0x02));
        // Two SleepTime pauses and no read time-outs.
        QVERIFY2(clock.elapsed() >= 300 && clock.elapsed() < LongReadTimeoutMs / 3,
                 qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(messages_.size(), 1); // transactions show nothing
    }

    void vanishingLineEndsTheTransactionPromptly() {
        auto board = std::make_unique<PtyBoard>();
        board->setResponseDelayMs(LongReadTimeoutMs);
        UsePort(board->path());
        QVERIFY(PortOpen(LongReadTimeoutMs));
        uint8_t reply[MeasurementReplyLength] = {};
        // The call writes into reply from another thread. The future of std::async waits in its
        // destructor and is declared after reply, so the array is still there even if a check
        // below leaves the test early.
        auto transaction =
            std::async(std::launch::async, [&] { return ReadBlock(0x81, 0xD0, 24, reply); });
        // The hang-up has to meet a transaction that is already waiting for its answer. Without
        // this wait the line could go before the request was sent.
        QTRY_COMPARE(int(board->requests().size()), 1);
        QElapsedTimer clock;
        clock.start();
        board->hangUp();
        // Ended by the hang-up, not by the reply's delay or the read time-out.
        QVERIFY(transaction.wait_for(std::chrono::milliseconds(LongReadTimeoutMs / 3)) ==
                std::future_status::ready);
        QVERIFY(!transaction.get());
        // Later transactions on the dead line fail without waiting for a reply as well.
        clock.restart();
        QVERIFY(!WriteRegister(0x01, 0xFF, 0x02));
        QVERIFY2(clock.elapsed() < LongReadTimeoutMs / 3,
                 qPrintable(QString::number(clock.elapsed())));

        board.reset();
        PtyBoard next;
        UsePort(next.path());
        // Opened without a ClosePort first: a new opening must replace the dead line, and the good
        // read below shows that nothing of it remains.
        QVERIFY(PortOpen(70));
        QVERIFY(ReadBlock(0x81, 0xD0, 24, reply));
        QVERIFY(messages_.isEmpty());
    }

    // The first look for a reply sleeps until the request and the whole reply can have
    // crossed the line, and a quarter of a millisecond more.
    void replyLineWait_data() {
        QTest::addColumn<int>("replyBytes");
        QTest::addColumn<int>("byteUs");
        QTest::addColumn<int>("sinceSentUs");
        QTest::addColumn<int>("waitUs");
        QTest::newRow("measurement at 115200 bit/s") << 27 << 86 << 0 << (31 * 86 + 250);
        QTest::newRow("part of it already passed") << 27 << 86 << 1000 << (31 * 86 + 250 - 1000);
        QTest::newRow("all of it passed") << 27 << 86 << 10000 << 0;
        QTest::newRow("register write at 4800 bit/s") << 2 << 2083 << 0 << (6 * 2083 + 250);
        QTest::newRow("speed unknown") << 27 << 0 << 0 << 0;
        QTest::newRow("nothing asked") << 0 << 86 << 0 << 0;
    }
    void replyLineWait() {
        QFETCH(int, replyBytes);
        QFETCH(int, byteUs);
        QFETCH(int, sinceSentUs);
        QFETCH(int, waitUs);
        QCOMPARE(int(ReplyLineWait(RequestLength, replyBytes, byteUs,
                                   std::chrono::microseconds(sinceSentUs))
                         .count()),
                 waitUs);
    }

    // A reply that is in the system's buffer when a look for it times out is read by that
    // look: at a slow speed the first look may sleep its whole time-out, the board search's
    // short tries included (a pseudo-terminal carries the reply at once, whatever the speed).
    void firstLookTakesInAReplyThatCameInItsTime_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("firstByteMs");
        QTest::newRow("2400 bit/s, a search's try") << 2400 << 51;
        QTest::newRow("4800 bit/s, a search's try") << 4800 << 41;
        QTest::newRow("9600 bit/s, a search's try") << 9600 << 20;
    }
    void firstLookTakesInAReplyThatCameInItsTime() {
        QFETCH(int, baud);
        QFETCH(int, firstByteMs);
        PtyPair pty;
        QVERIFY(pty.ok());
        UsePort(pty.slavePath(), baud);
        QVERIFY(PortOpen(70));
        const QByteArray answer = MeasurementReply(0x33);
        Responder responder(pty.masterFd(), {{0, answer}});
        const auto request = BuildReadRequest(0x81, 0xD0, 24);
        uint8_t reply[MeasurementReplyLength] = {};
        DeviceLink::ProbeTiming timing;
        timing.firstByteMs = firstByteMs;
        timing.completeMs = firstByteMs;
        timing.quietMs = 5;
        const auto result = LinkOwner::Current().Link().probe(request.data(), RequestLength, reply,
                                                              MeasurementReplyLength, timing);
        QVERIFY(!result.lineFailed);
        QCOMPARE(result.received, MeasurementReplyLength);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(reply), MeasurementReplyLength), answer);
    }

    // A transaction asked for while another is on the line still leaves the line quiet for
    // its pause after that one's reply: the time it waited in the queue is no pause.
    void queuedTransactionPausesAfterTheOneBefore() {
        constexpr int pauseMs = 30;
        PtyPair pty;
        QVERIFY(pty.ok());
        UsePort(pty.slavePath(), 115200, pauseMs);
        QVERIFY(PortOpen(70));
        Responder first(pty.masterFd(), {{60, MeasurementReply(0x44)}});
        auto read = std::async(std::launch::async, [] {
            uint8_t reply[MeasurementReplyLength] = {};
            return ReadBlock(0x81, 0xD0, 24, reply);
        });
        // Asked while the read waits for its reply, well before that comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs + 10));
        auto write = std::async(std::launch::async, [] { return WriteRegister(0x01, 0xFF, 0x02); });
        const auto firstReplied = first.scriptEnded();
        QVERIFY(read.get());
        Responder second(pty.masterFd(), {{0, QByteArray::fromHex("01c9")}});
        QCOMPARE(second.request().toHex(), QByteArray("01ff02c9"));
        QVERIFY(write.get());
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(
            second.requestArrived() - firstReplied);
        QVERIFY2(gap.count() >= pauseMs, qPrintable(QString::number(gap.count())));
    }

    // The pause before a request counts from when the transaction was asked for, whether a
    // caller waits for it or the poll cycle is posted to the link's thread at its tick.
    void requestWaitsItsPauseFromTheAsk_data() {
        QTest::addColumn<bool>("posted");
        QTest::newRow("asked by a caller") << false;
        QTest::newRow("a poll posted at its tick") << true;
    }
    void requestWaitsItsPauseFromTheAsk() {
        QFETCH(bool, posted);
        constexpr int pauseMs = 40;
        PtyPair pty;
        QVERIFY(pty.ok());
        UsePort(pty.slavePath(), 115200, pauseMs);
        AdrPribor.store(1);
        QVERIFY(PortOpen(70));
        Responder responder(pty.masterFd(), {{0, MeasurementReply(0x10)}});
        const auto asked = std::chrono::steady_clock::now();
        if (posted) {
            std::promise<PollResult> ended;
            PollWorker poll([&](const PollResult& result) { ended.set_value(result); });
            QVERIFY(poll.TryAdmit());
            auto result = ended.get_future();
            QVERIFY(result.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
            QCOMPARE(int(result.get().seen), int(PollSeen::Good));
        } else {
            uint8_t reply[MeasurementReplyLength] = {};
            QVERIFY(ReadBlock(0x81, 0xD0, 24, reply));
        }
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            responder.requestArrived() - asked);
        QVERIFY2(waited.count() >= pauseMs, qPrintable(QString::number(waited.count())));
    }

    // A job due later keeps its place in the order, and the thread that sleeps meanwhile
    // is woken for it each time, by a timer it did not arm itself, and at a stop.
    void dueJobsKeepTheirPlaceAndAreNeverLost() {
        using Clock = WorkerThread::Clock;
        WorkerThread worker;
        std::mutex mutex;
        std::vector<int> order;
        Clock::time_point firstRan;
        auto record = [&](int job) {
            std::lock_guard lock(mutex);
            order.push_back(job);
            if (job == 1) {
                firstRan = Clock::now();
            }
        };
        worker.waitIdle();
        worker.post([] {});
        worker.waitIdle(); // the thread runs and has nothing to do
        const Clock::time_point start = Clock::now();
        worker.postAt(start + std::chrono::milliseconds(30), [&] { record(1); });
        worker.post([&] { record(2); });
        worker.postAt(start + std::chrono::milliseconds(5), [&] { record(3); });
        worker.waitIdle();
        QCOMPARE(order, (std::vector<int>{1, 2, 3}));
        QVERIFY(firstRan >= start + std::chrono::milliseconds(30));

        // Polls at a tick: each due a little later, posted while the thread sleeps.
        for (int tick = 0; tick < 50; ++tick) {
            std::promise<void> ran;
            worker.postAt(Clock::now() + std::chrono::milliseconds(1 + tick % 3),
                          [&] { ran.set_value(); });
            QVERIFY2(ran.get_future().wait_for(std::chrono::seconds(5)) ==
                         std::future_status::ready,
                     qPrintable(QStringLiteral("tick %1").arg(tick)));
        }

        bool ranBeforeTheEnd = false;
        worker.postAt(Clock::now() + std::chrono::milliseconds(20),
                      [&] { ranBeforeTheEnd = true; });
        worker.stop();
        QVERIFY(ranBeforeTheEnd);
    }

    void boardSurvivesRepeatedOpening() {
        PtyBoard board;
        UsePort(board.path());
        // Two header bytes, 14 registers and the checksum make 17.
        uint8_t reply[17] = {};
        for (int i = 0; i < 5; ++i) {
            QVERIFY(PortOpen(70));
            QVERIFY(ReadBlock(0x81, 0xF0, 14, reply));
            // Register addresses start at 0xF0, so 0xFB is index 11. The value changes on each
            // pass, and the 4 checked at the end proves that the fifth opening still wrote.
            QVERIFY(WriteRegister(0x01, uint8_t(0xFB), uint8_t(i)));
            ClosePort();
        }
        QCOMPARE(int(board.registers()[11]), 4);
    }

    // What the program accepts is exactly what the board sent as good, in order, however
    // the board misbehaves.
    void misbehavingBoardNeverPassesASpoiledReply() {
        PtyBoardOptions options;
        options.seed = 5;
        options.maxPieceGapMs = 15;
        // A late reply comes well inside the 600 ms that one read may last, so it can meet the
        // transaction it belongs to.
        options.lateReplyMs = 100;
        options.odds = {0.05, 0.1, 0.05, 0.2, 0.1, 0.1, 0.1};
        PtyBoard board(options);
        UsePort(board.path(), 115200, 5);
        QVERIFY(PortOpen(20)); // 30 attempts of 20 ms: a lost reply costs 0.6 s
        std::vector<std::array<uint8_t, 24>> accepted;
        for (int i = 0; i < 40; ++i) {
            uint8_t reply[MeasurementReplyLength] = {};
            // A refused read is skipped and not repeated. Both lists must then match in length and
            // order, so a good reply that was lost fails the test just as a spoiled one that was
            // accepted does.
            if (ReadBlock(0x81, 0xD0, 24, reply)) {
                std::array<uint8_t, 24> data;
                std::copy(reply + 2, reply + 26, data.begin());
                accepted.push_back(data);
            }
        }
        const auto good = board.goodMeasurements();
        QCOMPARE(int(accepted.size()), int(good.size()));
        QVERIFY(accepted == good);
        QVERIFY(int(good.size()) < 40); // some were spoiled
        QVERIFY(board.misbehaviourCount(Misbehaviour::Pieces) > 0);
    }

    void simulatedBoardInsideTheProgram() {
        BoardRegisters before{};
        // The registers are copied before the port is opened, to be compared with what the link
        // reads and to put the changed one back at the end.
        WithSimulatedBoard([&](BoardEngine& engine) { before = engine.registers(); });
        UsePort(SimulatedBoardPortName(), 9600);
        QVERIFY(PortOpen(70));
        QVERIFY(messages_.isEmpty());
        uint8_t reply[MeasurementReplyLength] = {};
        // The 31 bytes are the 4 of the request and the 27 of the reply. At ten bits each on the
        // line that is 310 / 9600 s, about 32 ms, so 30 is a lower limit that an undelayed answer
        // would miss.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(ReadBlock(0x81, 0xD0, 24, reply));
        // 31 bytes at 9600 bit/s take about 32 ms on the line.
        QVERIFY2(clock.elapsed() >= 30, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(ReadBlock(0x81, 0xF0, 14, reply));
        QVERIFY(std::equal(before.begin(), before.end(), reply + 2));
        // Address 0xFC is index 12. The cast wraps 255 to 0, and the later comparison masks with
        // 0xFF for the same reason.
        QVERIFY(WriteRegister(0x01, 0xFC, uint8_t(before[12] + 1)));
        QVERIFY(WriteRegister(0x01, 0xFF, 0x02));
        ClosePort();

        // The board outlives the port: the next opening reads what was written.
        QVERIFY(PortOpen(70));
        QVERIFY(ReadBlock(0x81, 0xF0, 14, reply));
        QCOMPARE(int(reply[2 + 12]), (before[12] + 1) & 0xFF);
        QVERIFY(!ReadBlock(0x82, 0xF0, 14, reply)); // another address: silence
        // The simulated board keeps its registers after the port is closed, so the old value is
        // written back for whatever uses it next.
        QVERIFY(WriteRegister(0x01, 0xFC, before[12]));
    }
};

QUILLON_TEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
