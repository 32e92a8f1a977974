#pragma once
// What a screen reader says without being asked: the changes that happen by themselves
// (the acquisition starting and stopping, the store filling, the board falling silent and
// answering again) and what a key has changed where the reader would not tell it by
// itself (the chart readout, the choice in a closed list). The announcer is no widget and
// draws nothing; a screen reader sees it as a notification in a status line of the window it
// belongs to, named by the text last said, and speaks it each time it is shown: the text
// alone, as a reader says what a status line tells (a notification elsewhere is spoken with
// its role's name before the text, every time). Each subject is paced on its own.

#include "AnnouncementPacer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <array>

class TAnnouncer : public QObject {
    Q_OBJECT
public:
    enum class Subject { Acquisition, Link, Readout, Choice, Journal };
    static constexpr int SubjectCount = 5;
    // Link states: a flapping line is spoken of at most once in this time.
    static constexpr int64_t LinkGapMs = 2000;

    // Belongs to `window`, whose accessible child it is for a screen reader.
    explicit TAnnouncer(QWidget* window);

    // The subject now reads `text`: said now, later or not at all as its pacing says.
    void Tell(Subject subject, const QString& text);
    // The subject begins anew (a new run): its last text may be said again.
    void Forget(Subject subject);

    QString LastSaid() const { return lastSaid_; }
    QWidget* Window() const { return window_; }
    // The status line the notification belongs to for a screen reader; it is not one of the
    // window's children either.
    QObject* StatusLine() const { return statusLine_; }

signals:
    // A text has been handed to the screen reader.
    void Said(const QString& text);

private:
    void say(const QString& text);
    void sayDue(Subject subject);
    AnnouncementPacer& pacer(Subject subject) { return pacers_[size_t(subject)]; }

    QWidget* window_;
    QObject* statusLine_;
    QElapsedTimer clock_;
    std::array<AnnouncementPacer, SubjectCount> pacers_;
    std::array<QTimer, SubjectCount> due_;
    QString lastSaid_;
};

// The announcer's status line: an object of its own class so that the accessibility
// interface can show a screen reader one; it holds nothing and draws nothing.
class TAnnouncerStatusLine final : public QObject {
    Q_OBJECT
public:
    explicit TAnnouncerStatusLine(TAnnouncer* announcer) : QObject(announcer) {}
    TAnnouncer* Announcer() const { return static_cast<TAnnouncer*>(parent()); }
};
