/*
 * Turns single poll results into counters, and samples of those counters into a link state and its
 * wording. A verdict from JudgePollReply enters LinkCounters through NoteSeen, and Snapshot copies
 * the atomics out for a reader. LinkHealthMonitor subtracts the snapshot given to Start and
 * derives rate, silence and state for the text functions. For one poll the counters expect
 * NoteAsked, then NoteExtraBytesOfPreviousReply if leftovers were found, then NoteSeen, which
 * replaces the verdict the middle call revises.
 */
#include "LinkHealth.h"

#include "Frames.h"

#include <QStringList>

#include <algorithm>
#include <chrono>

// Acceptance is tested first, so the later branches see refused replies only. A full reply is
// count + 3 bytes: for count 16, 0 received is NoReply, 18 is TooShort, and 19 is WrongChecksum,
// or ExtraBytes if trailing is above 0.
PollSeen JudgePollReply(const uint8_t* reply, int received, int32_t count, int trailing) {
    if (JudgeReadReply(reply, received, count)) {
        return trailing > 0 ? PollSeen::GoodWithExtraBytes : PollSeen::Good;
    }
    if (received <= 0) {
        return PollSeen::NoReply;
    }
    if (received < count + 3) {
        return PollSeen::TooShort;
    }
    return trailing > 0 ? PollSeen::ExtraBytes : PollSeen::WrongChecksum;
}

int64_t LinkClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

LinkCounts CountsSince(const LinkCounts& now, const LinkCounts& base) {
    LinkCounts d;
    d.asked = now.asked - base.asked;
    d.good = now.good - base.good;
    d.noReply = now.noReply - base.noReply;
    d.tooShort = now.tooShort - base.tooShort;
    d.wrongChecksum = now.wrongChecksum - base.wrongChecksum;
    d.extraBytes = now.extraBytes - base.extraBytes;
    d.extraAfterGood = now.extraAfterGood - base.extraAfterGood;
    // A time, not a tally, so nothing is subtracted. It may be older than the base, which is why
    // Update checks good > 0 before using it.
    d.lastGoodMs = now.lastGoodMs;
    return d;
}

// One writer: a plain load and store is enough, and cheaper than a locked add.
void LinkCounters::Bump(std::atomic<uint64_t>& counter) {
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void LinkCounters::NoteAsked(intptr_t portHandle) {
    // Closes a verdict left open on another handle, so this has to run before
    // NoteExtraBytesOfPreviousReply for the same poll.
    if (portHandle != portHandle_) {
        portHandle_ = portHandle;
        previousOpen_ = false;
    }
    Bump(asked_);
}

void LinkCounters::NoteExtraBytesOfPreviousReply() {
    if (!previousOpen_) {
        return;
    }
    previousOpen_ = false;
    if (previous_ == PollSeen::Good) {
        previous_ = PollSeen::GoodWithExtraBytes;
        Bump(extraAfterGood_);
    } else if (previous_ == PollSeen::WrongChecksum) {
        // The junk came after the quiet wait: the reply was spoiled by it, not by its sum.
        previous_ = PollSeen::ExtraBytes;
        // Moves the reply from one dropped tally to the other, so dropped() ends up unchanged; a
        // snapshot taken between the two stores can be one short.
        wrongChecksum_.store(wrongChecksum_.load(std::memory_order_relaxed) - 1,
                             std::memory_order_relaxed);
        Bump(extraBytes_);
    }
}

void LinkCounters::NoteSeen(PollSeen seen, int64_t nowMs) {
    previous_ = seen;
    // The other verdicts are final: two of them already count the junk, and NoReply and TooShort
    // are not revised.
    previousOpen_ = seen == PollSeen::Good || seen == PollSeen::WrongChecksum;
    switch (seen) {
    case PollSeen::Good:
    case PollSeen::GoodWithExtraBytes:
        if (seen == PollSeen::GoodWithExtraBytes) {
            Bump(extraAfterGood_);
        }
        lastGoodMs_.store(nowMs, std::memory_order_relaxed);
        // Released after the time, so a reader that sees the new count sees its time.
        good_.store(good_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        break;
    case PollSeen::NoReply:
        Bump(noReply_);
        break;
    case PollSeen::TooShort:
        Bump(tooShort_);
        break;
    case PollSeen::WrongChecksum:
        Bump(wrongChecksum_);
        break;
    case PollSeen::ExtraBytes:
        Bump(extraBytes_);
        break;
    }
}

LinkCounts LinkCounters::Snapshot() const {
    LinkCounts c;
    // Read first: the acquire pairs with the release in NoteSeen, so the time read next is at
    // least as new as this count. The other loads are relaxed, so the tallies may come from
    // slightly different moments.
    c.good = good_.load(std::memory_order_acquire);
    c.lastGoodMs = lastGoodMs_.load(std::memory_order_relaxed);
    c.asked = asked_.load(std::memory_order_relaxed);
    c.noReply = noReply_.load(std::memory_order_relaxed);
    c.tooShort = tooShort_.load(std::memory_order_relaxed);
    c.wrongChecksum = wrongChecksum_.load(std::memory_order_relaxed);
    c.extraBytes = extraBytes_.load(std::memory_order_relaxed);
    c.extraAfterGood = extraAfterGood_.load(std::memory_order_relaxed);
    return c;
}

LinkCounters& PollLinkCounters() {
    static LinkCounters counters;
    return counters;
}

int64_t LinkHealthMonitor::NoAnswerAfterMs(int pollIntervalMs) {
    // A 200 ms interval gives 600, raised to 1000; 500 ms gives 1500. A negative interval counts
    // as 0.
    return std::max<int64_t>(MinNoAnswerMs, NoAnswerPolls * std::max(pollIntervalMs, 0));
}

void LinkHealthMonitor::Start(const LinkCounts& now, int64_t nowMs, int pollIntervalMs) {
    running_ = true;
    base_ = now;
    startMs_ = nowMs;
    noAnswerAfterMs_ = NoAnswerAfterMs(pollIntervalMs);
    silenceSeen_ = false;
    restoredAtMs_ = 0;
    rateSamples_.clear();
    rateSamples_.emplace_back(nowMs, now.asked);
    view_ = LinkView{};
    view_.state = LinkState::Waiting;
}

void LinkHealthMonitor::Stop(const LinkCounts& now, int64_t nowMs) {
    if (!running_) {
        return;
    }
    // Has to run before the state is set: it takes in the last polls, and would overwrite Stopped
    // if it ran afterwards.
    Update(now, nowMs);
    running_ = false;
    view_.state = LinkState::Stopped;
}

const LinkView& LinkHealthMonitor::Sample(const LinkCounts& now, int64_t nowMs) {
    if (running_) {
        Update(now, nowMs);
    }
    return view_;
}

void LinkHealthMonitor::Update(const LinkCounts& now, int64_t nowMs) {
    view_.counts = CountsSince(now, base_);

    rateSamples_.emplace_back(nowMs, now.asked);
    // Drops the oldest sample only while the next one is also at least RateWindowMs old, so the
    // front still spans the window. At 4000, with samples every 1000 from 0, the one at 0 goes; 30
    // polls since 1000 then give 10.0 a second.
    while (rateSamples_.size() > 2 && rateSamples_[1].first <= nowMs - RateWindowMs) {
        rateSamples_.pop_front();
    }
    const auto& [fromMs, fromAsked] = rateSamples_.front();
    view_.pollsPerSecond =
        nowMs > fromMs ? double(now.asked - fromAsked) * 1000.0 / double(nowMs - fromMs) : 0.0;

    const bool goodThisRun = view_.counts.good > 0;
    // The floor at 0 covers a reply stamped after the caller read the clock. Until this run has a
    // good reply, silence is measured from Start, not from an earlier run's time.
    view_.sinceGoodMs = goodThisRun ? std::max<int64_t>(nowMs - now.lastGoodMs, 0) : -1;
    const int64_t quietMs = goodThisRun ? view_.sinceGoodMs : nowMs - startMs_;

    // The order of the tests matters. Silence wins and is remembered, so the next good reply gives
    // Restored, even when it is the first of the run. Restored at 10000 still shows at 12999 and
    // becomes Answering at 13000, provided replies keep coming.
    if (quietMs >= noAnswerAfterMs_) {
        view_.state = LinkState::NoAnswer;
        silenceSeen_ = true;
    } else if (!goodThisRun) {
        view_.state = LinkState::Waiting;
    } else if (silenceSeen_) {
        silenceSeen_ = false;
        restoredAtMs_ = nowMs;
        view_.state = LinkState::Restored;
    } else if (view_.state == LinkState::Restored && nowMs - restoredAtMs_ < RestoredShowMs) {
        view_.state = LinkState::Restored;
    } else {
        view_.state = LinkState::Answering;
    }
}

namespace {

QString Decimal(double value, int decimals) {
    // QString::number writes a dot whatever the locale; Russian text takes a comma, so 2.5 becomes
    // "2,5".
    return QString::number(value, 'f', decimals).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString TargetText(const LinkTarget& target) {
    return QStringLiteral("порт \"%1\", %2 бит/с, адрес %3")
        .arg(target.port)
        .arg(target.baud)
        .arg(target.address);
}

} // namespace

QString LinkStateText(const LinkView& view, const LinkTarget& target) {
    switch (view.state) {
    case LinkState::Idle:
        return QStringLiteral("Связь с прибором: опрос не идёт");
    case LinkState::Waiting:
        return QStringLiteral("Ожидание ответа от прибора: ") + TargetText(target);
    case LinkState::Answering:
        return QStringLiteral("Прибор отвечает");
    case LinkState::NoAnswer:
        return QStringLiteral("Нет ответа от прибора: ") + TargetText(target);
    case LinkState::Restored:
        return QStringLiteral("Прибор снова отвечает");
    case LinkState::Stopped:
        return QStringLiteral("Связь с прибором: опрос остановлен");
    }
    return {};
}

QString LinkShortText(LinkState state) {
    switch (state) {
    case LinkState::Idle:
    case LinkState::Stopped:
        return QStringLiteral("Связь: —");
    case LinkState::Waiting:
        return QStringLiteral("Связь: ожидание");
    case LinkState::Answering:
    case LinkState::Restored:
        return QStringLiteral("Связь: есть");
    case LinkState::NoAnswer:
        return QStringLiteral("Связь: нет");
    }
    return {};
}

QString LinkDetailsText(const LinkView& view, const LinkTarget& target) {
    QStringList lines;
    lines << LinkStateText(view, target);
    if (view.state == LinkState::Idle) {
        return lines.join(QLatin1Char('\n'));
    }
    const LinkCounts& c = view.counts;
    // Where the state already names the line, it is not named again.
    if (!lines.front().contains(TargetText(target))) {
        QString where = TargetText(target);
        where[0] = where[0].toUpper();
        lines << where;
    }
    lines << QStringLiteral("Опросов: %1").arg(c.asked);
    if (view.state != LinkState::Stopped) {
        lines << QStringLiteral("Опросов в секунду: %1").arg(Decimal(view.pollsPerSecond, 1));
    }
    lines << QStringLiteral("Принято ответов: %1").arg(c.good);
    lines << QStringLiteral("Отброшено ответов: %1").arg(c.dropped());
    lines << QStringLiteral("    нет ответа: %1").arg(c.noReply);
    lines << QStringLiteral("    короткий ответ: %1").arg(c.tooShort);
    lines << QStringLiteral("    неверная контрольная сумма: %1").arg(c.wrongChecksum);
    lines << QStringLiteral("    лишние байты: %1").arg(c.extraBytes);
    lines << QStringLiteral("Лишние байты после принятого ответа: %1").arg(c.extraAfterGood);
    // -1 means no good reply in this run. After a stop the age is left out, since it would stay
    // frozen at the moment of stopping.
    if (view.sinceGoodMs < 0) {
        lines << QStringLiteral("Принятых ответов не было");
    } else if (view.state != LinkState::Stopped) {
        lines << QStringLiteral("Последний принятый ответ: %1 с назад")
                     .arg(Decimal(double(view.sinceGoodMs) / 1000.0, 1));
    }
    return lines.join(QLatin1Char('\n'));
}
