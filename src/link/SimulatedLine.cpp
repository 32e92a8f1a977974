#include "SimulatedLine.h"

#include "BoardEngine.h"

#include <QByteArray>
#include <QtGlobal>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

struct SharedBoard {
    std::mutex mutex;
    BoardEngine engine{[] {
        BoardOptions options;
        options.keepRecord = false; // it may serve for days
        // Test signals on chosen channels (see TestSignals.h), e.g.
        // QUILLON_SIM_SIGNALS="1,cycles=0.0123,amplitude=3e6,noise=20,h3=-90".
        const QByteArray wanted = qgetenv("QUILLON_SIM_SIGNALS");
        if (!wanted.isEmpty()) {
            const std::string error = ParseTestSignals(wanted.toStdString(), options.testSignals);
            if (!error.empty()) {
                qWarning("QUILLON_SIM_SIGNALS: %s", error.c_str());
            }
        }
        return options;
    }()};
};

SharedBoard& Board() {
    static SharedBoard board;
    return board;
}

struct TimedByte {
    Clock::time_point due; // the moment its stop bit has been received
    uint8_t value;
};

// Requests reach the board after their line time; each reply byte reaches us one byte
// time after the one before, after the gap of its chunk.
class SimulatedLine final : public ByteLine {
public:
    OpenResult open(const LineSettings& settings) override {
        close();
        if (settings.BaudRate <= 0) {
            return OpenResult::OpenFailed;
        }
        baud_ = settings.BaudRate;
        byteTime_ = microseconds(ByteTimeUs(settings.BaudRate));
        framer_.setGapUs(FrameGapUs(settings.BaudRate));
        open_ = true;
        return OpenResult::Ok;
    }

    void close() override {
        open_ = false;
        incoming_.clear();
        framer_.reset();
        lineFreeAt_ = replyFreeAt_ = Clock::time_point{};
    }

    bool isOpen() const override { return open_; }

    int discardInput() override {
        // Only what has arrived by now can be discarded; a reply still on its way arrives.
        const auto now = Clock::now();
        int dropped = 0;
        while (!incoming_.empty() && incoming_.front().due <= now) {
            incoming_.pop_front();
            ++dropped;
        }
        return dropped;
    }

    void write(const uint8_t* data, int length) override {
        if (!open_) {
            return;
        }
        auto at = std::max(Clock::now(), lineFreeAt_);
        for (int i = 0; i < length; ++i) {
            at += byteTime_;
            const int64_t atUs =
                std::chrono::duration_cast<microseconds>(at.time_since_epoch()).count();
            if (auto frame = framer_.push(data[i], atUs)) {
                answer(*frame, at);
            }
        }
        lineFreeAt_ = at;
    }

    int read(uint8_t* buffer, int maxBytes, int timeoutMs) override {
        if (!open_) {
            return -1;
        }
        const auto deadline = Clock::now() + milliseconds(std::max(timeoutMs, 0));
        int got = 0;
        for (;;) {
            const auto now = Clock::now();
            while (got < maxBytes && !incoming_.empty() && incoming_.front().due <= now) {
                buffer[got++] = incoming_.front().value;
                incoming_.pop_front();
            }
            if (got >= maxBytes || now >= deadline) {
                return got;
            }
            // Sleep until the next byte is due or the time is up, whichever comes first.
            const auto wake =
                incoming_.empty() ? deadline : std::min(deadline, incoming_.front().due);
            std::this_thread::sleep_until(wake);
        }
    }

private:
    void answer(const std::array<uint8_t, 4>& frame, Clock::time_point heardAt) {
        std::vector<ReplyChunk> chunks;
        {
            SharedBoard& board = Board();
            std::lock_guard lock(board.mutex);
            if (!board.engine.hearsAt(baud_)) {
                return; // sent at another speed than the board's: noise to it
            }
            chunks = board.engine.handle(frame.data(), int(frame.size()));
        }
        auto at = std::max(heardAt, replyFreeAt_);
        for (const auto& chunk : chunks) {
            at += milliseconds(chunk.gapMs);
            for (uint8_t byte : chunk.bytes) {
                at += byteTime_;
                incoming_.push_back({at, byte});
            }
        }
        replyFreeAt_ = at;
    }

    bool open_ = false;
    int baud_ = 0;
    microseconds byteTime_{0};
    RequestFramer framer_;
    std::deque<TimedByte> incoming_;
    Clock::time_point lineFreeAt_{};
    Clock::time_point replyFreeAt_{};
};

} // namespace

std::unique_ptr<ByteLine> MakeSimulatedLine() {
    return std::make_unique<SimulatedLine>();
}

void WithSimulatedBoard(const std::function<void(BoardEngine&)>& f) {
    SharedBoard& board = Board();
    std::lock_guard lock(board.mutex);
    f(board.engine);
}
