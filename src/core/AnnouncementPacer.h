#pragma once
// How often a screen reader is told of one subject that changes by itself (the link to the
// board, the acquisition): a change is said at once unless that subject spoke less than a
// gap ago; then the newest text waits for the gap's end and is said only if it still
// differs from what was said last. A text equal to the last one said is not said again.
// No clock and no timer of its own: the caller passes the time and asks when to come back.

#include <QString>
#include <cstdint>
#include <optional>

class AnnouncementPacer {
public:
    explicit AnnouncementPacer(int64_t gapMs) : gapMs_(gapMs) {}

    // The subject now reads `text` (at `nowMs`); the text to say now, if any.
    std::optional<QString> Change(const QString& text, int64_t nowMs);
    // When a waiting text is due; nothing when none waits.
    std::optional<int64_t> DueAtMs() const;
    // The waiting text to say at `nowMs`, if it is due and still news.
    std::optional<QString> Due(int64_t nowMs);
    // A new beginning (a new run): what was said is forgotten and nothing waits; the gap
    // since the last text said still holds.
    void Forget();

private:
    // By value: the text may be the waiting one, which this drops.
    std::optional<QString> say(QString text, int64_t nowMs);

    int64_t gapMs_;
    std::optional<int64_t> saidAtMs_;
    QString said_;
    std::optional<QString> waiting_;
};
