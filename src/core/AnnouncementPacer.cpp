/*
 * Change either speaks through say or parks the text in waiting_; the caller then asks DueAtMs for
 * the time and calls Due.
 */
#include "AnnouncementPacer.h"

std::optional<QString> AnnouncementPacer::say(QString text, int64_t nowMs) {
    waiting_.reset();
    // An empty text counts as already said at the start and after Forget. A repeat leaves
    // saidAtMs_ alone, so it does not prolong the gap.
    if (text == said_) {
        return std::nullopt;
    }
    said_ = text;
    saidAtMs_ = nowMs;
    return text;
}

std::optional<QString> AnnouncementPacer::Change(const QString& text, int64_t nowMs) {
    if (saidAtMs_ && nowMs - *saidAtMs_ < gapMs_) {
        // The newest state is what will be told when the gap is over.
        waiting_ = text;
        return std::nullopt;
    }
    return say(text, nowMs);
}

std::optional<int64_t> AnnouncementPacer::DueAtMs() const {
    if (!waiting_) {
        return std::nullopt;
    }
    return saidAtMs_ ? *saidAtMs_ + gapMs_ : 0;
}

std::optional<QString> AnnouncementPacer::Due(int64_t nowMs) {
    const std::optional<int64_t> due = DueAtMs();
    if (!due || nowMs < *due) {
        return std::nullopt;
    }
    return say(*waiting_, nowMs);
}

void AnnouncementPacer::Forget() {
    said_.clear();
    waiting_.reset();
}
