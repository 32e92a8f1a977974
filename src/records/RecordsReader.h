#pragma once
// Reads a local results database for a window that must not wait: on a thread of its own,
// opened for reading only at each request. The answers come back on the thread the reader
// was made on, through the callbacks. A request of a kind replaces one of the same kind
// still waiting; the reader's end stops a listing at its next record and waits for it.

#include "RecordListing.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThread;

class RecordsReader : public QObject {
public:
    explicit RecordsReader(QString path, QObject* parent = nullptr);
    ~RecordsReader() override;
    RecordsReader(const RecordsReader&) = delete;
    RecordsReader& operator=(const RecordsReader&) = delete;

    const QString& Path() const { return path_; }

    using ListPointer = std::shared_ptr<const RecordList>;
    using RowsPointer = std::shared_ptr<const std::vector<int>>;

    // The whole list again, and its rows that `filter` keeps. On a failure the list is empty
    // and `error` says why.
    void List(const QString& filter);
    // The rows of the last list read that `filter` keeps.
    void Filter(const QString& filter);
    // One record whole, with its measurements.
    void Fetch(const QString& id);
    // A list the window no longer shows, let go of on the reading thread: a large one takes
    // a while to free.
    void Release(ListPointer list);

    std::function<void(ListPointer list, RowsPointer rows, QString filter, QString error)> OnListed;
    std::function<void(ListPointer list, RowsPointer rows, QString filter)> OnFiltered;
    std::function<void(QString id, std::optional<TestRecord> record, QString error)> OnFetched;

private:
    enum class Kind { List, Filter, Fetch, Release };
    struct Job {
        Kind kind = Kind::Release;
        QString text;      // the filter, or the record's id
        ListPointer spent; // a list to let go of
    };
    void Post(Job job);
    void Loop();
    void Run(const Job& job);

    const QString path_;
    QThread* thread_ = nullptr;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::atomic<bool> stop_{false};
    ListPointer list_; // the reading thread's own: the last list read
};
