#pragma once
// How the line to the board is doing. The poll cycle keeps counters without a lock (one
// writer, relaxed atomics, no message per poll); whoever shows them samples them now and
// then and makes of them the poll rate, the time since the last good reply and whether
// the board has stopped answering. The store and its rules are not touched here.

#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <utility>

// What one measurement read showed on the line. The two Good kinds are exactly the
// replies the store accepts; the others are dropped.
enum class PollSeen {
    Good,
    GoodWithExtraBytes, // accepted, but more bytes followed it
    NoReply,
    TooShort,
    WrongChecksum,
    ExtraBytes, // as many bytes as a reply and more, and the first ones fail the checksum
};

// A read of count data bytes that collected `received` bytes (at most count + 3), after
// which `trailing` more bytes arrived.
PollSeen JudgePollReply(const uint8_t* reply, int received, int32_t count, int trailing);

// A steady clock in milliseconds, the one the counters stamp the last good reply with.
int64_t LinkClockMs();

struct LinkCounts {
    uint64_t asked = 0;          // polls sent
    uint64_t good = 0;           // replies accepted, those with extra bytes after them too
    uint64_t noReply = 0;        // dropped: nothing came
    uint64_t tooShort = 0;       // dropped: the reply stopped early
    uint64_t wrongChecksum = 0;  // dropped: complete, but the checksum is wrong
    uint64_t extraBytes = 0;     // dropped: junk bytes spoiled the reply
    uint64_t extraAfterGood = 0; // accepted, with junk bytes after the reply
    int64_t lastGoodMs = -1;     // LinkClockMs() of the last accepted reply; -1: none yet

    uint64_t dropped() const { return noReply + tooShort + wrongChecksum + extraBytes; }
};

// The counts since `base` (the last-good time stays that of `now`).
LinkCounts CountsSince(const LinkCounts& now, const LinkCounts& base);

// The counters of one line. Written by one thread only (the poll worker), read by any.
class LinkCounters {
public:
    // A poll goes out on the port opened as `portHandle`; bytes left over from another
    // opening are no one's extra bytes.
    void NoteAsked(intptr_t portHandle);
    // The read before this one found bytes waiting that came after the previous reply:
    // that reply had extra bytes after all.
    void NoteExtraBytesOfPreviousReply();
    void NoteSeen(PollSeen seen, int64_t nowMs);

    LinkCounts Snapshot() const;

private:
    static void Bump(std::atomic<uint64_t>& counter);

    std::atomic<uint64_t> asked_{0};
    std::atomic<uint64_t> good_{0};
    std::atomic<uint64_t> noReply_{0};
    std::atomic<uint64_t> tooShort_{0};
    std::atomic<uint64_t> wrongChecksum_{0};
    std::atomic<uint64_t> extraBytes_{0};
    std::atomic<uint64_t> extraAfterGood_{0};
    std::atomic<int64_t> lastGoodMs_{-1};
    // The writer's own memory of the previous poll.
    intptr_t portHandle_ = 0;
    bool previousOpen_ = false; // a previous poll's verdict may still change
    PollSeen previous_ = PollSeen::NoReply;
};

// The counters of the poll cycle.
LinkCounters& PollLinkCounters();

// What acquisition polls: shown when the board does not answer.
struct LinkTarget {
    QString port;
    int baud = 0;
    int address = 0;
    int pollIntervalMs = 0;
};

enum class LinkState {
    Idle,      // no run yet
    Waiting,   // running, no good reply yet, not long enough to say there is none
    Answering, // good replies come
    NoAnswer,  // no good reply for NoAnswerAfterMs
    Restored,  // replies came back after a silence (said for RestoredShowMs)
    Stopped,   // the run has ended; the counts are those of the run
};

struct LinkView {
    LinkState state = LinkState::Idle;
    LinkCounts counts;         // of this run
    double pollsPerSecond = 0; // polls sent over the last RateWindowMs
    int64_t sinceGoodMs = -1;  // since the last good reply of this run; -1: none
};

// Makes a view of the line from samples of the counters. No clock and no widget of its
// own: the caller passes the time of each sample.
class LinkHealthMonitor {
public:
    static constexpr int64_t MinNoAnswerMs = 1000;
    static constexpr int64_t NoAnswerPolls = 3;
    static constexpr int64_t RateWindowMs = 3000;
    static constexpr int64_t RestoredShowMs = 3000;

    // One second, or three poll intervals when that is longer.
    static int64_t NoAnswerAfterMs(int pollIntervalMs);

    void Start(const LinkCounts& now, int64_t nowMs, int pollIntervalMs);
    // The last sample of a run; the view keeps its counts and says Stopped.
    void Stop(const LinkCounts& now, int64_t nowMs);
    const LinkView& Sample(const LinkCounts& now, int64_t nowMs);

    const LinkView& View() const { return view_; }
    bool Running() const { return running_; }

private:
    void Update(const LinkCounts& now, int64_t nowMs);

    bool running_ = false;
    LinkCounts base_;
    int64_t startMs_ = 0;
    int64_t noAnswerAfterMs_ = MinNoAnswerMs;
    bool silenceSeen_ = false; // NoAnswer has been said and replies have not come back yet
    int64_t restoredAtMs_ = 0;
    std::deque<std::pair<int64_t, uint64_t>> rateSamples_; // (time, polls sent)
    LinkView view_;
};

// The state in words: the indicator's accessible name and the first line of its details.
QString LinkStateText(const LinkView& view, const LinkTarget& target);
// The indicator's own short text, "Связь: есть"; it wraps after the colon only where the
// panel leaves no room for one line.
QString LinkShortText(LinkState state);
// Every counter, one a line.
QString LinkDetailsText(const LinkView& view, const LinkTarget& target);
