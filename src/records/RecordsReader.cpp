/*
 * Runs requests against a results file one after another on a single worker thread, so the calls
 * that make them return at once. They queue a Job through Post, Loop takes the jobs off in order,
 * and Run does the work and posts the answer to this object's own thread, where the callbacks run.
 * The mutex guards the queue; list_ is the worker's alone once it runs, and lists go out as shared
 * pointers to const, so both threads may read them.
 */
#include "RecordsReader.h"

#include "ResultsDatabase.h"

#include <QMetaObject>
#include <QThread>
#include <algorithm>

RecordsReader::RecordsReader(QString path, QObject* parent)
    : QObject(parent), path_(std::move(path)) {
    // An empty list rather than a null pointer, so a Filter before the first List has something to
    // read; it is set before the thread starts.
    list_ = std::make_shared<const RecordList>();
    thread_ = QThread::create([this] { Loop(); });
    thread_->setObjectName(QStringLiteral("RecordsReader"));
    thread_->start();
}

RecordsReader::~RecordsReader() {
    {
        // Setting the flag under the mutex keeps it from slipping between Loop's check and its
        // wait, which would lose the wake-up and leave the wait below hanging. Waiting jobs are
        // dropped unanswered.
        std::lock_guard lock(mutex_);
        stop_.store(true);
        jobs_.clear();
    }
    wake_.notify_all();
    thread_->wait();
    delete thread_;
}

void RecordsReader::List(const QString& filter) {
    Post({Kind::List, filter, nullptr});
}

void RecordsReader::Filter(const QString& filter) {
    Post({Kind::Filter, filter, nullptr});
}

void RecordsReader::Fetch(const QString& id) {
    Post({Kind::Fetch, id, nullptr});
}

void RecordsReader::Release(ListPointer list) {
    Post({Kind::Release, QString(), std::move(list)});
}

void RecordsReader::Post(Job job) {
    {
        std::lock_guard lock(mutex_);
        // Only the newest request of a kind matters; a new list filters anew too.
        const Kind kind = job.kind;
        // A Release is never replaced, since it carries a list of its own to free. Three filters
        // asked for during a long listing leave one Filter job, the last.
        if (kind != Kind::Release) {
            jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(),
                                       [kind](const Job& waiting) {
                                           return waiting.kind == kind ||
                                                  (kind == Kind::List &&
                                                   waiting.kind == Kind::Filter);
                                       }),
                        jobs_.end());
        }
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void RecordsReader::Loop() {
    for (;;) {
        // Made anew each round, so a released list is let go at the end of the round, outside the
        // lock.
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_.load() || !jobs_.empty(); });
            if (stop_.load()) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        Run(job);
    }
}

void RecordsReader::Run(const Job& job) {
    // The answers are posted to this object: the destructor waits for this thread before
    // the object goes, and what is still posted then goes with it.
    switch (job.kind) {
    case Kind::List: {
        auto list = std::make_shared<RecordList>();
        QString error;
        if (auto db = ResultsDatabase::OpenForReading(path_, &error)) {
            if (!ReadRecordList(*db, *list, stop_, &error)) {
                // A listing that broke off may have filled part of the list; it must not pass for
                // a whole one.
                list->clear();
            }
        }
        if (stop_.load()) {
            return;
        }
        list_ = list;
        auto rows = std::make_shared<const std::vector<int>>(RowsMatching(*list, job.text));
        // The closure holds its own references, so a later listing can replace list_ before this
        // answer is handled.
        QMetaObject::invokeMethod(
            this,
            [this, list = list_, rows, filter = job.text, error] {
                if (OnListed) {
                    OnListed(list, rows, filter, error);
                }
            },
            Qt::QueuedConnection);
        break;
    }
    case Kind::Filter: {
        auto rows = std::make_shared<const std::vector<int>>(RowsMatching(*list_, job.text));
        QMetaObject::invokeMethod(
            this,
            [this, list = list_, rows, filter = job.text] {
                if (OnFiltered) {
                    OnFiltered(list, rows, filter);
                }
            },
            Qt::QueuedConnection);
        break;
    }
    case Kind::Fetch: {
        QString error;
        std::optional<TestRecord> record;
        if (auto db = ResultsDatabase::OpenForReading(path_, &error)) {
            record = db->Record(job.text, &error);
        }
        QMetaObject::invokeMethod(
            this,
            [this, id = job.text, record, error] {
                if (OnFetched) {
                    OnFetched(id, record, error);
                }
            },
            Qt::QueuedConnection);
        break;
    }
    case Kind::Release:
        break; // the job takes the list with it as it goes, here
    }
}
