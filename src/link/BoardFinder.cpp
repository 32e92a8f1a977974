/*
 * Looks for boards on a port by trying pairs of speed and address one at a time. FinderOrder lays
 * out the pairs, RunBoardSearch walks them on the calling thread through the shared link, and
 * JudgeFinderReply turns the bytes of a try into a verdict. BoardSearch runs that walk on a thread
 * of its own, which records into shared_ under mutex_; HandOn, driven by a timer, takes the record
 * and emits it as signals. The silent timeline uses the same timing function as the real tries, so
 * comparing it with the clock gives the time left.
 */
#include "BoardFinder.h"

#include "BoardProtocol.h"
#include "Frames.h"
#include "Functions.h"
#include "LinkHealth.h"
#include "LinkOwner.h"
#include "Ucrc.h"

#include <algorithm>

namespace {

int WholeMs(int64_t us) {
    return static_cast<int>((us + 999) / 1000);
}

// The panel's speed leads only when the list has it; the loop passes over repeats and speeds of
// zero or less. {9600, 19200, 9600} with a panel at 19200 gives {19200, 9600}.
std::vector<int> SpeedsInOrder(const std::vector<int>& bauds, int panelBaud) {
    std::vector<int> speeds;
    if (std::find(bauds.begin(), bauds.end(), panelBaud) != bauds.end()) {
        speeds.push_back(panelBaud);
    }
    for (int baud : bauds) {
        if (baud > 0 && std::find(speeds.begin(), speeds.end(), baud) == speeds.end()) {
            speeds.push_back(baud);
        }
    }
    return speeds;
}

// How much faster or slower than the timeline the search may be taken to run.
constexpr double MinFinderPace = 0.5;
constexpr double MaxFinderPace = 4.0;

bool ValidAddress(int address) {
    return address >= FinderFirstAddress && address <= FinderLastAddress;
}

} // namespace

std::vector<FinderTry> FinderOrder(const std::vector<int>& bauds, int panelBaud, int panelAddress) {
    const std::vector<int> speeds = SpeedsInOrder(bauds, panelBaud);
    const bool likely = ValidAddress(panelAddress);
    std::vector<FinderTry> order;
    order.reserve(speeds.size() * FinderLastAddress);
    if (likely) {
        for (int baud : speeds) {
            order.push_back({baud, panelAddress});
        }
    }
    for (int baud : speeds) {
        for (int address = FinderFirstAddress; address <= FinderLastAddress; ++address) {
            if (!likely || address != panelAddress) {
                order.push_back({baud, address});
            }
        }
    }
    return order;
}

// Counts the same SpeedsInOrder list that FinderOrder's first loop walks, so the two must change
// together: a try is taken as likely when its index is below this number.
int FinderLikelyTries(const std::vector<int>& bauds, int panelBaud, int panelAddress) {
    return ValidAddress(panelAddress) ? static_cast<int>(SpeedsInOrder(bauds, panelBaud).size())
                                      : 0;
}

FinderReply JudgeFinderReply(const uint8_t* reply, int received, int trailing, int address) {
    if (received <= 0 && trailing <= 0) {
        return FinderReply::Silent;
    }
    const PollSeen seen = JudgePollReply(reply, received, ParamCount, trailing);
    // The verdict is tested first, so the address byte is read only from a reply judged good.
    if ((seen != PollSeen::Good && seen != PollSeen::GoodWithExtraBytes) || reply[2] != address) {
        return FinderReply::NotABoard;
    }
    return seen == PollSeen::Good ? FinderReply::Found : FinderReply::FoundWithExtraBytes;
}

std::vector<int64_t> FinderSilentTimeline(const std::vector<FinderTry>& tries, int likelyTries,
                                          int sleepMs) {
    std::vector<int64_t> timeline;
    timeline.reserve(tries.size() + 1);
    timeline.push_back(0);
    int quietBeforeMs = 0;
    int openBaud = 0;
    for (size_t i = 0; i < tries.size(); ++i) {
        // A new speed means a reopened port, whose line has no known quiet behind it, as in
        // RunBoardSearch.
        if (tries[i].baud != openBaud) {
            openBaud = tries[i].baud;
            quietBeforeMs = 0;
        }
        const auto timing =
            FinderTryTiming(tries[i].baud, int(i) < likelyTries, sleepMs, quietBeforeMs);
        // With a 50 ms delay and a 40 ms first-byte wait the first try adds 90 ms; the next pauses
        // 10 ms and adds 50, so the timeline reads 0, 90, 140.
        timeline.push_back(timeline.back() + timing.pauseMs + timing.firstByteMs);
        quietBeforeMs = timing.firstByteMs;
    }
    return timeline;
}

int64_t FinderTimeLeftMs(const std::vector<int64_t>& timeline, int done, int64_t elapsedMs) {
    const int last = static_cast<int>(timeline.size()) - 1;
    if (done <= 0 || last < 0 || elapsedMs < 0) {
        return -1;
    }
    done = std::min(done, last);
    const int64_t expectedSoFar = timeline[size_t(done)];
    const int64_t expectedLeft = timeline[size_t(last)] - expectedSoFar;
    if (expectedSoFar <= 0) {
        return expectedLeft;
    }
    // Held to a sane band: a few slow tries at the start must not promise an hour.
    const double pace =
        std::clamp(double(elapsedMs) / double(expectedSoFar), MinFinderPace, MaxFinderPace);
    // If the tries so far stand for 1000 ms of a 10000 ms timeline and took 2000 ms, the pace is 2
    // and 18000 ms are left; had they taken 10000 ms, the pace would be held to 4, giving 36000.
    return static_cast<int64_t>(double(expectedLeft) * pace + 0.5);
}

QString FinderTimeLeftText(int64_t ms) {
    // Rounds up and stays at 1 s or more: 64001 ms becomes 65 s and shows as 1 min 05 s.
    const int64_t seconds = std::max<int64_t>((ms + 999) / 1000, 1);
    if (seconds < 60) {
        return QStringLiteral("Осталось около %1 с").arg(seconds);
    }
    return QStringLiteral("Осталось около %1 мин %2 с")
        .arg(seconds / 60)
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

DeviceLink::ProbeTiming FinderTryTiming(int baud, bool likely, int sleepMs, int quietBeforeMs) {
    const int64_t byteUs = ByteTimeUs(baud);
    DeviceLink::ProbeTiming timing;
    timing.pauseMs = std::max(0, sleepMs - std::max(quietBeforeMs, 0));
    // The request goes out and the first reply byte comes back at line speed; the board's
    // delay and the latency of the way in come on top.
    timing.firstByteMs = WholeMs((RequestLength + 1) * byteUs) +
                         (likely ? FinderLikelyAllowanceMs : FinderAllowanceMs);
    // Once bytes flow, a reply in pieces may pause as long as any read attempt allows.
    timing.completeMs =
        timing.firstByteMs + WholeMs(FinderReplyLength * byteUs) + LinkReadTimeoutMs;
    // Multiplied before halving to keep the half byte time: 1042 us a byte gives 3647 us, rounded
    // up to 4 ms, and 14 ms with the allowance.
    timing.quietMs = WholeMs(byteUs * 7 / 2) + FinderQuietMs;
    return timing;
}

FinderEnd
RunBoardSearch(const FinderRequest& request, const std::atomic<bool>& cancel,
               const std::function<void(int done, const FinderTry&, FinderReply verdict)>& onTry,
               PortOpenFailure* openFailure) {
    DeviceLink& link = LinkOwner::Current().Link();
    bool open = false;
    int openBaud = 0;
    int quietBeforeMs = 0;
    FinderEnd end = FinderEnd::Completed;
    for (size_t i = 0; i < request.tries.size(); ++i) {
        if (cancel.load()) {
            end = FinderEnd::Cancelled;
            break;
        }
        const FinderTry& attempt = request.tries[i];
        if (!open || attempt.baud != openBaud) {
            LineSettings settings;
            settings.BaudRate = attempt.baud;
            const auto opened = link.open(request.port, settings, LinkReadTimeoutMs, openFailure);
            if (opened == ByteLine::OpenResult::OpenFailed) {
                // Refused at once: no such port; refused later: it has gone.
                end = open ? FinderEnd::PortLost : FinderEnd::OpenFailed;
                open = false;
                break;
            }
            // Set before the settings check, because the line stays open after SettingsFailed and
            // the close below must still run.
            open = true;
            if (opened == ByteLine::OpenResult::SettingsFailed) {
                end = FinderEnd::SettingsFailed;
                break;
            }
            openBaud = attempt.baud;
            quietBeforeMs = 0;
        }
        const auto frame = BuildReadRequest(static_cast<uint8_t>(attempt.address | ReadFlag),
                                            FirstParamRegister, ParamCount);
        uint8_t reply[FinderReplyLength] = {};
        const bool likely = static_cast<int>(i) < request.likelyTries;
        const auto timing = FinderTryTiming(attempt.baud, likely, request.sleepMs, quietBeforeMs);
        const auto seen = link.probe(frame.data(), RequestLength, reply, FinderReplyLength, timing);
        if (seen.lineFailed) {
            end = FinderEnd::PortLost;
            break;
        }
        const FinderReply verdict =
            JudgeFinderReply(reply, seen.received, seen.trailing, attempt.address);
        // After silence the line has already rested as long as the first-byte wait.
        quietBeforeMs = verdict == FinderReply::Silent ? timing.firstByteMs : 0;
        if (onTry) {
            onTry(static_cast<int>(i) + 1, attempt, verdict);
        }
    }
    if (open) {
        link.close();
    }
    return end;
}

QString FinderEndText(FinderEnd end, const QString& port, int found,
                      const PortOpenFailure& openFailure) {
    switch (end) {
    case FinderEnd::Completed:
        return found > 0 ? QStringLiteral("Поиск завершён. Найдено приборов: %1").arg(found)
                         : QStringLiteral("Поиск завершён: прибор не найден");
    case FinderEnd::Cancelled:
        return QStringLiteral("Поиск прерван");
    case FinderEnd::OpenFailed:
        return PortOpenFailedText(port, openFailure);
    case FinderEnd::SettingsFailed:
        return PortSettingsFailedText(port);
    case FinderEnd::PortLost:
        return QStringLiteral("Связь с портом \"%1\" потеряна: поиск прерван").arg(port);
    }
    return {};
}

BoardSearch::BoardSearch(QObject* parent) : QObject(parent) {
    poll_.setInterval(PollIntervalMs);
    connect(&poll_, &QTimer::timeout, this, &BoardSearch::HandOn);
}

// The join must come before the members go: the search thread writes to shared_ and reads cancel_,
// and destroying a std::thread that is still joinable ends the program.
BoardSearch::~BoardSearch() {
    cancel_.store(true);
    if (thread_.joinable()) {
        thread_.join();
    }
}

// A call during a search is ignored. running_ drops only in HandOn, after the thread has recorded
// its end, so the old thread no longer writes to shared_ when it is reset here.
void BoardSearch::Start(FinderRequest request) {
    if (running_) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        shared_ = Shared{};
    }
    if (thread_.joinable()) {
        thread_.join(); // the last search has said it finished: this returns at once
    }
    cancel_.store(false);
    running_ = true;
    total_ = static_cast<int>(request.tries.size());
    // No real count equals -1, so the first HandOn emits Progressed even when no try has ended;
    // the estimate is then still -1.
    doneShown_ = -1;
    extraBytesShown_ = 0;
    timeLeftMs_ = -1;
    timeline_ = FinderSilentTimeline(request.tries, request.likelyTries, request.sleepMs);
    clock_.start();
    openFailure_ = {};
    poll_.start();
    thread_ = std::thread([this, request = std::move(request)] {
        PortOpenFailure openFailure;
        const FinderEnd end = RunBoardSearch(
            request, cancel_,
            [this](int done, const FinderTry& at, FinderReply verdict) {
                std::lock_guard lock(mutex_);
                shared_.done = done;
                shared_.current = at;
                if (IsBoard(verdict)) {
                    shared_.found.push_back(at);
                }
                if (verdict == FinderReply::FoundWithExtraBytes) {
                    ++shared_.extraBytes;
                }
            },
            &openFailure);
        // Recorded after the last try under the same mutex, so a HandOn that sees finished also
        // holds the last boards found.
        std::lock_guard lock(mutex_);
        shared_.finished = true;
        shared_.end = end;
        shared_.openFailure = openFailure;
    });
}

// Sets the flag alone: the try in flight ends first, and Running() stays true until HandOn has
// seen the end.
void BoardSearch::Cancel() {
    cancel_.store(true);
}

// Copies under the lock and emits after it, so a slow receiver does not hold up the search thread.
// Several tries may have ended since the last tick; Progressed then tells of the latest only.
void BoardSearch::HandOn() {
    Shared seen;
    {
        std::lock_guard lock(mutex_);
        seen.done = shared_.done;
        seen.current = shared_.current;
        // Takes the boards and leaves an empty list behind, so each is emitted once; extraBytes is
        // a running total and is copied.
        seen.found.swap(shared_.found);
        seen.extraBytes = shared_.extraBytes;
        seen.finished = shared_.finished;
        seen.end = shared_.end;
        seen.openFailure = shared_.openFailure;
    }
    extraBytesShown_ = seen.extraBytes;
    for (const FinderTry& board : seen.found) {
        emit BoardFound(board);
    }
    if (seen.done != doneShown_) {
        doneShown_ = seen.done;
        timeLeftMs_ = FinderTimeLeftMs(timeline_, seen.done, clock_.elapsed());
        emit Progressed(seen.done, total_, seen.current);
    }
    if (seen.finished) {
        poll_.stop();
        // Cleared before Finished is emitted, so a receiver may call Start from its slot.
        running_ = false;
        openFailure_ = seen.openFailure;
        emit Finished(seen.end); // last: a receiver may let this object go
    }
}
