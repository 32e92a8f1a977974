/*
 * Turns texts about changes into screen reader events through Qt's accessibility layer. A text
 * enters by Tell and passes its subject's pacer, which either lets it out to say at once or holds
 * it for that subject's timer, and sayDue then fetches it. The accessible objects hold no text of
 * their own: AnnouncerFactory makes them for Qt, and they read the announcer's last text when
 * asked. This is why say stores the text before it raises an event.
 */
#include "Announcer.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QWidget>

namespace {

// The announcer as a screen reader sees it: a notification named by the text last said, in
// a status line of the window. The window is the status line's parent, but not the other way
// round, so reading the window through never meets either of them.
class AnnouncerAccessible final : public QAccessibleObject {
public:
    explicit AnnouncerAccessible(TAnnouncer* announcer) : QAccessibleObject(announcer) {}

    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(announcer()->StatusLine());
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override { return {}; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? announcer()->LastSaid() : QString();
    }

private:
    // The cast holds because AnnouncerFactory makes this interface only for an object whose class
    // name is TAnnouncer.
    TAnnouncer* announcer() const { return static_cast<TAnnouncer*>(object()); }
};

class StatusLineAccessible final : public QAccessibleObject {
public:
    explicit StatusLineAccessible(TAnnouncerStatusLine* line) : QAccessibleObject(line) {}

    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(announcer()->Window());
    }
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(announcer()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Compared by the object behind the interface; a null child, or one of another object,
        // gives -1.
        return child != nullptr && child->object() == announcer() ? 0 : -1;
    }
    QAccessible::Role role() const override { return QAccessible::StatusBar; }
    QAccessible::State state() const override { return {}; }
    QString text(QAccessible::Text) const override { return {}; }

private:
    TAnnouncer* announcer() const {
        return static_cast<TAnnouncerStatusLine*>(object())->Announcer();
    }
};

// Returning null for other classes lets Qt go on to its other factories, so installing this one
// changes nothing for ordinary widgets.
QAccessibleInterface* AnnouncerFactory(const QString& className, QObject* object) {
    if (object == nullptr) {
        return nullptr;
    }
    if (className == QLatin1String("TAnnouncer")) {
        return new AnnouncerAccessible(static_cast<TAnnouncer*>(object));
    }
    if (className == QLatin1String("TAnnouncerStatusLine")) {
        return new StatusLineAccessible(static_cast<TAnnouncerStatusLine*>(object));
    }
    return nullptr;
}

// The acquisition, the journal and the keys' readout and choice speak of what the operator
// just did or must know now; the link may flap.
int64_t GapMs(TAnnouncer::Subject subject) {
    return subject == TAnnouncer::Subject::Link ? TAnnouncer::LinkGapMs : 0;
}

} // namespace

// The pacers stand in the order of the Subject values, because pacer() indexes them by the enum; a
// new subject needs its place here and in SubjectCount.
TAnnouncer::TAnnouncer(QWidget* window)
    : QObject(window), window_(window), statusLine_(new TAnnouncerStatusLine(this)),
      pacers_{AnnouncementPacer(GapMs(Subject::Acquisition)),
              AnnouncementPacer(GapMs(Subject::Link)), AnnouncementPacer(GapMs(Subject::Readout)),
              AnnouncementPacer(GapMs(Subject::Choice)),
              AnnouncementPacer(GapMs(Subject::Journal))} {
    setObjectName(QStringLiteral("Announcer"));
    // The static runs the installation once per process, however many announcers are made.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(AnnouncerFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    clock_.start();
    for (int k = 0; k < SubjectCount; ++k) {
        QTimer& timer = due_[size_t(k)];
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, this, [this, k] { sayDue(Subject(k)); });
    }
}

void TAnnouncer::Tell(Subject subject, const QString& text) {
    const int64_t now = clock_.elapsed();
    if (const std::optional<QString> said = pacer(subject).Change(text, now)) {
        say(*said);
    }
    if (const std::optional<int64_t> due = pacer(subject).DueAtMs()) {
        QTimer& timer = due_[size_t(subject)];
        // A running timer is left alone: should it fire before the text is due, sayDue waits out
        // the rest. With now at 500 and the text due at 2000 it is started for 1500 ms.
        if (!timer.isActive()) {
            timer.start(int(std::max<int64_t>(0, *due - now)));
        }
    }
}

void TAnnouncer::Forget(Subject subject) {
    pacer(subject).Forget();
    // The wait goes too, so a timer set before the new start cannot fire into it.
    due_[size_t(subject)].stop();
}

void TAnnouncer::sayDue(Subject subject) {
    const int64_t now = clock_.elapsed();
    if (const std::optional<QString> text = pacer(subject).Due(now)) {
        say(*text);
    } else if (const std::optional<int64_t> due = pacer(subject).DueAtMs()) {
        // At least 1 ms, so that an early wake does not turn into a chain of zero timeouts.
        due_[size_t(subject)].start(int(std::max<int64_t>(1, *due - now))); // woke early
    }
}

void TAnnouncer::say(const QString& text) {
    lastSaid_ = text;
    // Without a screen reader listening no event is made.
    if (QAccessible::isActive()) {
        // The new name is reported before the object is shown, so a reader reacting to the show
        // already finds the new text.
        QAccessibleEvent named(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
        QAccessibleEvent shown(this, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }
    // Emitted with or without a screen reader, so listeners to the signal get the same texts
    // either way.
    emit Said(text);
}
