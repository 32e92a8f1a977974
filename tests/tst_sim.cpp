// The simulated board's engine: what it answers, what it keeps, how it misbehaves.
#include "BoardEngine.h"
#include "ChannelAnalysis.h"
#include "Frames.h"
#include "Ucrc.h"

#include <QTest>
#include <set>

namespace {

// The braces pick the iterator constructor, because pointers into the byte array cannot serve as a
// list of byte values. Hex digits may be upper or lower case, so the literals here and the output
// of Checked() both read correctly.
std::vector<uint8_t> Bytes(const QByteArray& hex) {
    const QByteArray raw = QByteArray::fromHex(hex);
    return {raw.begin(), raw.end()};
}

// Everything the board sent for a request, pieces joined.
std::vector<uint8_t> Ask(BoardEngine& board, const std::vector<uint8_t>& request) {
    // Joining drops the gap stored with every chunk, so cases about timing call handle() directly
    // instead.
    std::vector<uint8_t> out;
    for (const auto& chunk : board.handle(request.data(), int(request.size()))) {
        out.insert(out.end(), chunk.bytes.begin(), chunk.bytes.end());
    }
    return out;
}

// BuildRequest supplies the fourth byte, the checksum, which a write acknowledgement is later
// compared with as Frame(...)[3]. For a read, the address carries the top bit (0x81 for board 1)
// and the third byte is the register count less one; for a write it is the value.
std::vector<uint8_t> Frame(uint8_t address, uint8_t reg, uint8_t third) {
    const auto f = BuildRequest(address, reg, third);
    return {f.begin(), f.end()};
}

// Three request bytes in hex with their checksum appended.
QByteArray Checked(const char* hex) {
    // Without a valid checksum, a request meant to be refused for its address or range would be
    // refused for its checksum, and the case would pass without testing its own rule.
    const auto bytes = Bytes(hex);
    const uint8_t sum = Crc8(bytes.data(), int32_t(bytes.size()));
    return QByteArray(hex) + QByteArray(1, char(sum)).toHex();
}

// A reading is three bytes, lowest first, with zero at mid-scale: 00 00 80 gives 0, 00 00 00 gives
// -8388608 and FF FF FF gives 8388607.
int32_t Channel(const BoardReadings& r, int c) {
    return int32_t(r[3 * c] | (r[3 * c + 1] << 8) | (r[3 * c + 2] << 16)) - 0x800000;
}

} // namespace

// The cases share no board: each builds the engines it needs, so its step count, registers and
// records start afresh, and a data-driven case does so again for every row.
class TestSim : public QObject {
    Q_OBJECT
private slots:
    void answersOnlyWhatItShould_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("replyLength"); // 0: no answer
        // The third byte, 0x17 = 23, asks for 24 registers. The reply adds two leading bytes and a
        // checksum: 24 + 3 = 27. In the same way 0x0D asks for 14 registers and brings 17 bytes.
        QTest::newRow("poll request") << QByteArray("81D017D0") << 27;
        QTest::newRow("configuration block") << QByteArray("81F00DF2") << 17;
        QTest::newRow("closing command") << QByteArray("01FF02C9") << 2;
        QTest::newRow("poll, wrong checksum") << QByteArray("81D017D1") << 0;
        QTest::newRow("closing, wrong checksum") << QByteArray("01FF02C8") << 0;
        QTest::newRow("poll, another address") << Checked("82D017") << 0;
        QTest::newRow("closing, another address") << Checked("02FF02") << 0;
        QTest::newRow("read of no registers") << Checked("811000") << 0;
        // Fourteen registers from 0xF1 would end at 0xFE, one beyond 0xFD, the last of the block.
        // The request is refused whole rather than answered with the part that exists.
        QTest::newRow("read past the configuration") << Checked("81F10D") << 0;
        // 254 is 0xFE, which lies between the last configuration register, 0xFD, and the closing
        // command's 0xFF.
        QTest::newRow("write of register 254") << Checked("01FE02") << 0;
        QTest::newRow("three bytes only") << QByteArray("81D017") << 0;
    }
    void answersOnlyWhatItShould() {
        QFETCH(QByteArray, request);
        QFETCH(int, replyLength);
        BoardEngine board;
        const auto frame = Bytes(request);
        const auto reply = Ask(board, frame);
        QCOMPARE(int(reply.size()), replyLength);
        QCOMPARE(int(board.requests().size()), 1);
        QVERIFY(board.requests()[0] == frame); // kept raw, answered or not
        // A refused request leaves a record among the requests but none among the replies, so the
        // two lists cannot be paired by index once something has been refused.
        if (replyLength == 0) {
            QVERIFY(board.replies().empty());
            return;
        }
        // The top bit of the address marks a read. A read reply ends in a checksum over all the
        // bytes before it, and JudgeReadReply takes the count of data bytes, which is the length
        // less three.
        if (frame[0] & 0x80) {
            QCOMPARE(int(reply.back()), int(Crc8(reply.data(), replyLength - 1)));
            QVERIFY(reply[0] != 0 && reply[1] != 0);
            QVERIFY(JudgeReadReply(reply.data(), replyLength, replyLength - 3));
        } else {
            // A write acknowledgement has no checksum of its own: its second byte repeats the
            // checksum of the request, C9 for 01FF02C9.
            QCOMPARE(int(reply[1]), int(frame[3]));
        }
        QCOMPARE(int(board.replies().size()), 1);
        QVERIFY(board.replies()[0].good);
        QVERIFY(board.replies()[0].sent == reply);
    }

    void pollReplyCarriesTheSignals() {
        BoardEngine board;
        const auto first = Ask(board, Bytes("81D017D0"));
        const auto second = Ask(board, Bytes("81D017D0"));
        QCOMPARE(int(first.size()), 27);
        const auto r0 = board.readingsAt(0);
        const auto r1 = board.readingsAt(1);
        // The readings start after the two leading bytes. A new board answers its first poll with
        // step 0 and the second with step 1, so readingsAt() can predict both replies.
        QVERIFY(std::equal(r0.begin(), r0.end(), first.begin() + 2));
        QVERIFY(std::equal(r1.begin(), r1.end(), second.begin() + 2));
        QVERIFY(r0 != r1); // one step per answered read
        QCOMPARE(board.measurementsSent(), 2);
        QVERIFY(board.replies()[1].measurement);
        QVERIFY(board.replies()[1].readings == r1);
    }

    void signalsAreDeterministicAndDistinct() {
        BoardOptions a;
        a.seed = 7;
        BoardOptions b = a;
        b.seed = 8;
        const BoardEngine one(a), same(a), other(b);
        // readingsAt() depends on the options and the step alone, which lets other cases work out
        // the expected readings without polling.
        QVERIFY(one.readingsAt(123) == same.readingsAt(123));
        QVERIFY(one.readingsAt(123) != other.readingsAt(123));

        // Over a few hundred steps every channel moves well beyond its noise, and no two
        // channels look alike.
        std::vector<std::vector<int32_t>> series(BoardChannelCount);
        for (int64_t step = 0; step < 1600; ++step) {
            const auto r = one.readingsAt(step);
            for (int c = 0; c < BoardChannelCount; ++c) {
                series[size_t(c)].push_back(Channel(r, c));
            }
        }
        for (int c = 0; c < BoardChannelCount; ++c) {
            const auto [lo, hi] =
                std::minmax_element(series[size_t(c)].begin(), series[size_t(c)].end());
            // The swing must pass 500,000 codes, about 3% of the 24-bit span, so a channel holding
            // only noise around a level would fail.
            QVERIFY2(*hi - *lo > 500'000, qPrintable(QStringLiteral("channel %1").arg(c + 1)));
            QVERIFY(*lo >= -0x800000 && *hi <= 0x7FFFFF);
            for (int d = 0; d < c; ++d) {
                // The sum needs 64 bits: 1600 differences of up to 16.7 million each can reach
                // about 27 billion. Divided by the number of steps, it gives the mean distance
                // between two channels, and d < c visits each pair once.
                int64_t distance = 0;
                for (size_t i = 0; i < series[0].size(); ++i) {
                    distance += std::abs(int64_t(series[size_t(c)][i]) - series[size_t(d)][i]);
                }
                QVERIFY(distance / int64_t(series[0].size()) > 200'000);
            }
        }
    }

    void configurationBlockAndWrites_data() {
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("value");
        // Writing 0xF0 would change the address and leave the later 0x81 reads unanswered. The
        // values run from 154 for 0xF1 to 238 for 0xFD in steps of 7, and each differs from what
        // its register holds at the start, so a write that did nothing would show.
        for (int reg = 0xF1; reg <= 0xFD; ++reg) { // the address has its own test
            QTest::addRow("register %d", reg) << reg << (reg * 7 + 3) % 256;
        }
    }
    void configurationBlockAndWrites() {
        QFETCH(int, reg);
        QFETCH(int, value);
        BoardOptions options;
        // The first entry is the address and must stay 1 for the requests below. Entry i belongs
        // to register 0xF0 + i, hence the index reg - 0xF0 further down.
        options.registers = {1, 3, 9, 1, 2, 0, 4, 5, 6, 7, 8, 200, 201, 202};
        BoardEngine board(options);
        const auto before = Ask(board, Bytes("81F00DF2"));
        QVERIFY(std::equal(options.registers.begin(), options.registers.end(), before.begin() + 2));

        // The whole register array is compared after the write, so a write that also touched a
        // neighbour would fail too.
        const auto ack = Ask(board, Frame(1, uint8_t(reg), uint8_t(value)));
        QCOMPARE(int(ack.size()), 2);
        QCOMPARE(int(ack[1]), int(Frame(1, uint8_t(reg), uint8_t(value))[3]));

        auto expected = options.registers;
        expected[size_t(reg - 0xF0)] = uint8_t(value);
        QVERIFY(board.registers() == expected);
        const auto after = Ask(board, Bytes("81F00DF2"));
        QCOMPARE(int(after.size()), 17);
        QVERIFY(std::equal(expected.begin(), expected.end(), after.begin() + 2));
        // A block that starts in the middle reads from there.
        const auto tail = Ask(board, Frame(0x81, uint8_t(reg), 0));
        QCOMPARE(int(tail.size()), 4);
        QCOMPARE(int(tail[2]), value);
    }

    void newAddressCountsAtOnce() {
        BoardOptions options;
        options.registers[0] = 5;
        BoardEngine board(options);
        // The acknowledgement still comes for the old address, but the next request must already
        // use the new one. A read then goes to 0x87, which is 7 with the read bit set.
        QCOMPARE(Ask(board, Frame(5, 0xF0, 7)).size(), size_t(2)); // acked by address 5
        QCOMPARE(int(board.address()), 7);
        QVERIFY(Ask(board, Frame(5, 0xFF, 2)).empty()); // the old address is gone
        QCOMPARE(Ask(board, Frame(7, 0xFF, 2)).size(), size_t(2));
        QCOMPARE(Ask(board, Frame(0x87, 0xF0, 13)).size(), size_t(17));
    }

    void newSpeedCountsFromTheClosingCommand() {
        BoardEngine board;
        QCOMPARE(board.baudRate(), 9600);
        // The code is stored in the register at once while the speed in force stays the same. Only
        // register 0xFF written with 2 applies it: code 6 then turns 9600 into 115200. The same
        // write with 1 is acknowledged and applies nothing.
        QCOMPARE(Ask(board, Frame(1, 0xF1, 6)).size(), size_t(2));
        QCOMPARE(int(board.registers()[1]), 6);
        QCOMPARE(board.baudRate(), 9600); // the rest of the sequence still goes at 9600
        QCOMPARE(Ask(board, Frame(1, 0xFB, 1)).size(), size_t(2));
        QCOMPARE(Ask(board, Frame(1, 0xFF, 1)).size(), size_t(2)); // not the closing value
        QCOMPARE(board.baudRate(), 9600);
        QCOMPARE(Ask(board, Frame(1, 0xFF, 2)).size(), size_t(2));
        QCOMPARE(board.baudRate(), 115200);
        // A code that stands for no rate leaves the speed alone.
        Ask(board, Frame(1, 0xF1, 7));
        Ask(board, Frame(1, 0xFF, 2));
        QCOMPARE(board.baudRate(), 115200);
    }

    void silentBoardHearsButKeepsQuiet() {
        BoardEngine board;
        board.setSilent(true);
        QVERIFY(Ask(board, Bytes("81D017D0")).empty());
        // An unanswered poll does not count as a measurement sent, though the request is still
        // recorded.
        QCOMPARE(board.measurementsSent(), 0);
        QCOMPARE(int(board.requests().size()), 1);
        board.setSilent(false);
        QCOMPARE(Ask(board, Bytes("81D017D0")).size(), size_t(27));
    }

    void delaysAreTheFirstGap() {
        BoardOptions options;
        options.responseDelayMs = 25;
        options.lateReplyMs = 400;
        BoardEngine board(options);
        // The temporary vector lives until the end of the full statement, so the pointer holds for
        // the call. The gap is the wait before a chunk, so a delay of the whole reply shows in the
        // first one.
        auto chunks = board.handle(Bytes("81D017D0").data(), 4);
        QCOMPARE(int(chunks.size()), 1);
        QCOMPARE(chunks[0].gapMs, 25);
        // Odds of 1 make every reply late. The lateness adds to the ordinary delay, 400 + 25 = 425
        // ms, and the record stays good because the bytes themselves are intact.
        options.odds.late = 1;
        BoardEngine late(options);
        chunks = late.handle(Bytes("81D017D0").data(), 4);
        QCOMPARE(int(chunks.size()), 1);
        QCOMPARE(chunks[0].gapMs, 425);
        QVERIFY(late.replies()[0].good);
    }

    // Every spoiled reply is one the program rejects and every good one it accepts, for
    // reads and writes alike; pieces keep their gaps below the read time-out.
    void misbehaviourMatchesTheVerdict_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("expected");
        QTest::newRow("poll") << QByteArray("81D017D0") << 27;
        QTest::newRow("configuration block") << QByteArray("81F00DF2") << 17;
        QTest::newRow("closing command") << QByteArray("01FF02C9") << 2;
    }
    void misbehaviourMatchesTheVerdict() {
        QFETCH(QByteArray, request);
        QFETCH(int, expected);
        BoardOptions options;
        options.seed = 99;
        options.maxPieceGapMs = 45;
        // The seven odds add up to 0.8, leaving room for undisturbed replies. With odds of at
        // least 0.1 over 600 requests every kind should turn up, which the check after the loop
        // relies on.
        options.odds = {0.1, 0.1, 0.1, 0.15, 0.15, 0.1, 0.1};
        BoardEngine board(options);
        const auto frame = Bytes(request);
        const bool read = frame[0] & 0x80;
        std::set<Misbehaviour> seen;
        for (int i = 0; i < 600; ++i) {
            const auto chunks = board.handle(frame.data(), 4);
            // The reference points into the board's own list, so it is used only until the next
            // handle() call, which may move the records.
            const ReplyRecord& record = board.replies().back();
            seen.insert(record.misbehaviour);
            std::vector<uint8_t> joined;
            for (size_t k = 0; k < chunks.size(); ++k) {
                // The first gap is left out because it carries the delay of the reply, not a pause
                // between pieces.
                if (k > 0) {
                    QVERIFY(chunks[k].gapMs >= 1 && chunks[k].gapMs <= 45);
                }
                joined.insert(joined.end(), chunks[k].bytes.begin(), chunks[k].bytes.end());
            }
            QVERIFY(joined == record.sent);
            // The program reads exactly the expected length and leaves the rest.
            const int received = std::min<int>(int(joined.size()), expected);
            const bool accepted = read ? JudgeReadReply(joined.data(), received, expected - 3)
                                       : JudgeWriteReply(joined.data(), received, frame[3]);
            // Equality checks both directions: a spoiled reply that is accepted fails just as a
            // good reply that is rejected does.
            QVERIFY2(accepted == record.good, MisbehaviourName(record.misbehaviour));
        }
        // None counts as one of the kinds, so at least one undisturbed reply is needed as well.
        QCOMPARE(int(seen.size()), MisbehaviourKinds);
    }

    void misbehaviourIsCountedAndRepeatsWithTheSeed() {
        BoardOptions options;
        options.seed = 2024;
        options.odds = {0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05};
        BoardEngine one(options), two(options);
        options.seed = 2025;
        // The engine is built after the seed changes, so it differs from the first two in the seed
        // alone.
        BoardEngine other(options);
        const auto poll = Bytes("81D017D0");
        for (int i = 0; i < 2000; ++i) {
            one.handle(poll.data(), 4);
            two.handle(poll.data(), 4);
            other.handle(poll.data(), 4);
        }
        int total = 0;
        bool differs = false;
        for (int k = 0; k < MisbehaviourKinds; ++k) {
            const auto kind = Misbehaviour(k);
            QCOMPARE(one.misbehaviourCount(kind), two.misbehaviourCount(kind));
            // One kind with a different count is enough, since two seeds may well agree on some of
            // the counts.
            differs = differs || one.misbehaviourCount(kind) != other.misbehaviourCount(kind);
            total += one.misbehaviourCount(kind);
            if (kind != Misbehaviour::None) {
                // Odds of 0.05 over 2000 polls give about 100 of each kind. The limits are wide
                // enough for chance but catch odds that are ignored or applied twice.
                QVERIFY2(one.misbehaviourCount(kind) > 50 && one.misbehaviourCount(kind) < 160,
                         MisbehaviourName(kind));
            }
        }
        QCOMPARE(total, 2000);
        QVERIFY(differs);
        for (size_t i = 0; i < one.replies().size(); ++i) {
            QVERIFY(one.replies()[i].sent == two.replies()[i].sent);
        }
    }

    void framerFallsBackIntoStep() {
        RequestFramer framer(10'000);
        // Junk, a pause, then a whole request: the junk is dropped.
        QVERIFY(!framer.push(0x55, 0));
        // The silence of 50,000 since the junk byte exceeds the framer's limit of 10,000, so 0x81
        // starts a new frame. The next bytes come 100 apart and stay together, and the fourth
        // completes the frame.
        QVERIFY(!framer.push(0x81, 50'000));
        QVERIFY(!framer.push(0xD0, 50'100));
        QVERIFY(!framer.push(0x17, 50'200));
        const auto frame = framer.push(0xD0, 50'300);
        QVERIFY(frame);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(frame->data()), 4).toHex(),
                 QByteArray("81d017d0"));
        // Two requests back to back are two frames.
        int frames = 0;
        for (int i = 0; i < 8; ++i) {
            // Frames complete at i = 3 and i = 7. No pause parts them, so the framer must start
            // empty again after handing out a frame.
            frames += framer.push(uint8_t(i), 60'000 + i * 100) ? 1 : 0;
        }
        QCOMPARE(frames, 2);
    }

    void logLineNamesRequestVerdictAndReadings() {
        BoardEngine board;
        board.handle(Bytes("81D017D0").data(), 4);
        const std::string line = ReplyLogLine(board.replies()[0]);
        const auto readings = board.readingsAt(0);
        // The request appears with its checksum, then the verdict, the kind of misbehaviour, the
        // readings before framing and the bytes as sent.
        QCOMPARE(QString::fromStdString(line),
                 QStringLiteral("request=81D017D0 good none readings=%1 sent=%2")
                     .arg(QString::fromStdString(HexBytes(readings.data(), readings.size())),
                          QString::fromStdString(HexBytes(board.replies()[0].sent.data(), 27))));
    }

    void testSignalDescriptions_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("error"); // part of it; empty: read
        QTest::addColumn<int>("channels");  // how many channels carry a signal after it
        // A description names a channel from 1 to 8, or all, followed by key=value pairs. The rows
        // with an error expect 0 channels: a description that fails leaves no signal set.
        QTest::newRow("one channel") << "3,cycles=0.01,amplitude=5e5,noise=2.5,h3=-80"
                                     << "" << 1;
        QTest::newRow("all") << "all,noise=3,drift=0.5"
                             << "" << 8;
        QTest::newRow("channel 9") << "9,cycles=0.1"
                                   << "1..8" << 0;
        QTest::newRow("unknown key") << "1,frequency=0.1"
                                     << "frequency" << 0;
        QTest::newRow("negative noise") << "1,noise=-1"
                                        << "noise=-1" << 0;
        QTest::newRow("harmonic 10") << "1,h10=-60"
                                     << "h10" << 0;
        QTest::newRow("not a number") << "1,amplitude=lots"
                                      << "amplitude=lots" << 0;
    }
    void testSignalDescriptions() {
        QFETCH(QString, description);
        QFETCH(QString, error);
        QFETCH(int, channels);
        TestSignals signalsRead;
        const QString said =
            QString::fromStdString(ParseTestSignal(description.toStdString(), signalsRead));
        // On success the parser returns an empty text. Otherwise the text must contain the
        // offending part, so the rows do not depend on the full wording.
        QVERIFY2(error.isEmpty() ? said.isEmpty() : said.contains(error), qPrintable(said));
        QCOMPARE(int(std::count_if(signalsRead.begin(), signalsRead.end(),
                                   [](const auto& s) { return s.has_value(); })),
                 channels);
    }

    // A sine with a harmonic and noise on channel 1 and noise with drift on channel 3 come
    // out as the converter test reads them; the other channels keep their usual shapes.
    void testSignalsAsTheAnalysisReadsThem() {
        BoardOptions options;
        // The cycles per step are 1021 / 65536, so the record holds a whole number of periods and
        // the sine falls exactly on bin 1021. Since 1021 is odd, it shares no factor with 65536
        // and every sample meets a different phase.
        QVERIFY(ParseTestSignals("1,cycles=0.0155792236328125,amplitude=2e6,offset=-1000,"
                                 "noise=10,h3=-90;3,noise=20,drift=5",
                                 options.testSignals)
                    .empty());
        const BoardEngine board(options);
        const BoardEngine usual{BoardOptions{}};
        constexpr int Steps = 65536; // 1021 cycles of the sine
        std::vector<double> sine;
        std::vector<double> drift;
        for (int64_t step = 0; step < Steps; ++step) {
            const auto r = board.readingsAt(step);
            const auto u = usual.readingsAt(step);
            sine.push_back(Channel(r, 0));
            drift.push_back(Channel(r, 2));
            // Indexes count from 0, so channels 1 and 3 of the description are 0 and 2 here. The
            // other six must match a board without test signals, code for code.
            for (const int c : {1, 3, 4, 5, 6, 7}) {
                QCOMPARE(Channel(r, c), Channel(u, c));
            }
        }
        // Asked again, an earlier step gives the same readings (the drift walks again).
        QVERIFY(board.readingsAt(100) == board.readingsAt(100));

        const ChannelAnalysis a = AnalyseChannel(sine, {}, {true, false});
        QVERIFY2(a.sine.error.isEmpty(), qPrintable(a.sine.error));
        QVERIFY(std::abs(a.sine.fundamentalBin - 1021.0) < 1e-6);
        // A² / 2 over the noise and the rounding to whole codes.
        const double snr = 10 * std::log10(2e12 / (100.0 + 1.0 / 12));
        QVERIFY2(std::abs(*a.sine.snrDb - snr) < 0.3, qPrintable(QString::number(*a.sine.snrDb)));
        // Entry 0 is the second harmonic, so entry 1 is the third, set to -90 dB by h3.
        QVERIFY(std::abs(*a.sine.harmonics[1].dbc + 90.0) < 0.5);
        QVERIFY(std::abs(a.fit.offset + 1000.0) < 1.0);

        const AllanCurve curve = OverlappingAllan(drift, 0.0);
        // At one step: the white noise's σ² and half the walk's step².
        QVERIFY(std::abs(curve.points.front().adev / std::sqrt(400.0 + 25.0 / 2) - 1.0) < 0.05);
        // Takes four points and leaves out the very last, which averages the fewest differences;
        // the curve must hold at least five. White noise falls with slope -1/2 and a random walk
        // rises with +1/2, so a slope above 0.3 means the walk dominates.
        std::vector<AllanPoint> late(curve.points.end() - 5, curve.points.end() - 1);
        QVERIFY(AllanSlope(late) > 0.3); // the walk shows at long τ
    }
};

// No application object is created, so a case added here cannot count on one or on its event loop.
QTEST_APPLESS_MAIN(TestSim)
#include "tst_sim.moc"
