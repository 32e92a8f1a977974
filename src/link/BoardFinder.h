#pragma once
// Finding a board whose speed or address has been forgotten: every speed of the list and
// every address 1 .. 127 is asked for the configuration block (the read the settings window
// makes), the likeliest first. No widgets: the search runs on a thread of its own through
// the one owner of the port, and a window or a command-line tool shows what it finds.

#include "DeviceLink.h"
#include "ParamRules.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

inline constexpr int FinderFirstAddress = 1;
inline constexpr int FinderLastAddress = 127;
inline constexpr int FinderReplyLength = ParamCount + 3; // the configuration block's reply

// Patience for the reply to the likely tries: the read time-out of every other transaction.
inline constexpr int FinderLikelyAllowanceMs = 70;
// Patience for the first reply byte of every other try, beyond the line time: the board's
// response delay, a USB adapter's latency timer (16 ms by default on the common ones) and
// the scheduler.
inline constexpr int FinderAllowanceMs = 30;
// After a complete reply, the quiet that must follow it beyond three and a half byte times.
inline constexpr int FinderQuietMs = 10;

struct FinderTry {
    int baud = 0;
    int address = 0;
    bool operator==(const FinderTry&) const = default;
};

// The order of the tries: the panel's speed and address; that address at every other speed
// of the list, in list order; then speed by speed, the panel's first and the others in list
// order, every other address in ascending order. Each pair once. A panel speed that is not
// in the list, or an address outside 1 .. 127, only drops its likely tries.
std::vector<FinderTry> FinderOrder(const std::vector<int>& bauds, int panelBaud, int panelAddress);

// How many tries FinderOrder puts first as the likely ones (the panel's address).
int FinderLikelyTries(const std::vector<int>& bauds, int panelBaud, int panelAddress);

enum class FinderReply { Found, FoundWithExtraBytes, Silent, NotABoard };

// A reply to the configuration read of `address` is judged as the poll cycle judges a
// measurement reply: the whole block with its checksum holding is good, and stray bytes
// after it are tolerated (FoundWithExtraBytes, so they can be counted). It is a board found
// when it is good and its address register (the first data byte) names the address asked.
FinderReply JudgeFinderReply(const uint8_t* reply, int received, int trailing, int address);

// The search's expected duration: element i is the time the first i tries take when no
// board answers them (the first-byte wait of each, and its pause before the request).
std::vector<int64_t> FinderSilentTimeline(const std::vector<FinderTry>& tries, int likelyTries,
                                          int sleepMs);

// The time left after `done` tries that took `elapsedMs`: what the rest takes by the
// timeline, scaled by how far the tries so far ran over or under it (replies, reopening the
// port at each speed and a slow adapter all show there). -1 until a try has ended.
int64_t FinderTimeLeftMs(const std::vector<int64_t>& timeline, int done, int64_t elapsedMs);

// "Осталось около 25 с", "Осталось около 1 мин 05 с".
QString FinderTimeLeftText(int64_t ms);

// The waits of one try at `baud`: the line time of the request and of the first reply byte
// plus the allowance (more for a likely try); the pause before the request is the request
// delay less what the line has already been quiet for.
DeviceLink::ProbeTiming FinderTryTiming(int baud, bool likely, int sleepMs, int quietBeforeMs);

enum class FinderEnd { Completed, Cancelled, OpenFailed, SettingsFailed, PortLost };

struct FinderRequest {
    QString port;
    std::vector<FinderTry> tries;
    int likelyTries = 0;
    int sleepMs = 0; // the request delay
};

// The whole search, on the calling thread: opens the port at each speed through the link,
// tries each pair in order, reports each try (number done from 1, the pair, the verdict on
// its reply) and closes the port at the end. Stops between tries once `cancel` is set. A
// port that fails on the way ends the search at once; `openFailure`, when given, receives
// why the port did not open.
FinderEnd
RunBoardSearch(const FinderRequest& request, const std::atomic<bool>& cancel,
               const std::function<void(int done, const FinderTry&, FinderReply verdict)>& onTry,
               PortOpenFailure* openFailure = nullptr);

inline bool IsBoard(FinderReply verdict) {
    return verdict == FinderReply::Found || verdict == FinderReply::FoundWithExtraBytes;
}

// What the end of a search says, with the port's name, the number of boards found and,
// for a port that did not open, why.
QString FinderEndText(FinderEnd end, const QString& port, int found,
                      const PortOpenFailure& openFailure = {});

Q_DECLARE_METATYPE(FinderTry)
Q_DECLARE_METATYPE(FinderEnd)

// A search running on its own thread, seen from the thread that owns this object: what the
// search thread records is handed on as signals every PollIntervalMs, never one message a
// try.
class BoardSearch : public QObject {
    Q_OBJECT
public:
    static constexpr int PollIntervalMs = 40;

    explicit BoardSearch(QObject* parent = nullptr);
    // Cancels a search still running and waits for its try in flight.
    ~BoardSearch() override;

    void Start(FinderRequest request);
    void Cancel();
    bool Running() const { return running_; }
    int Total() const { return total_; }
    // Of the boards handed on so far, the replies that had stray bytes after them.
    int ExtraByteReplies() const { return extraBytesShown_; }
    // The estimate at the last Progressed; -1 before the first try has ended.
    int64_t TimeLeftMs() const { return timeLeftMs_; }
    // Why the port did not open, once Finished said OpenFailed.
    PortOpenFailure OpenFailure() const { return openFailure_; }

signals:
    void Progressed(int done, int total, FinderTry current);
    void BoardFound(FinderTry board);
    void Finished(FinderEnd end);

private:
    void HandOn();

    struct Shared {
        int done = 0;
        FinderTry current;
        std::vector<FinderTry> found; // not yet handed on
        int extraBytes = 0;
        bool finished = false;
        FinderEnd end = FinderEnd::Completed;
        PortOpenFailure openFailure;
    };
    std::mutex mutex_;
    Shared shared_;
    std::atomic<bool> cancel_{false};
    bool running_ = false; // owner's thread only
    int total_ = 0;
    int doneShown_ = -1;
    int extraBytesShown_ = 0;
    int64_t timeLeftMs_ = -1;
    std::vector<int64_t> timeline_;
    QElapsedTimer clock_;
    PortOpenFailure openFailure_;
    QTimer poll_;
    // A plain thread: it opens no port itself (the link's own thread does), and its end is
    // a join every checker can see. Last, so nothing it writes to is gone before it ends.
    std::thread thread_;
};
