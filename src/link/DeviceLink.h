#pragma once
// The one owner of the open port. Every device operation (open, transaction, close)
// runs on the link's own thread, one at a time, in the order asked; a caller on any
// thread blocks until its own operation has ended. So a close never cuts a transaction
// in half and two transactions never interleave.

#include "ByteLine.h"
#include "WorkerThread.h"
#include <atomic>
#include <functional>
#include <memory>

inline constexpr int ReadAttempts = 30;

class DeviceLink {
public:
    // Made and ended by its owner (LinkOwner.h).
    DeviceLink() = default;
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // `failure`, when given, receives why an open failed.
    ByteLine::OpenResult open(const QString& portName, const LineSettings& settings,
                              int readTimeoutMs, PortOpenFailure* failure = nullptr);
    void close();
    // Queues a close behind every operation already asked for and returns at once.
    void closeLater();
    // Returns once every operation asked for before it has ended.
    void waitIdle();
    // Runs `job` on the link's thread after the operations asked for before it and returns
    // at once; the operations `job` asks of the link run in place. The poll cycle runs so,
    // which spares it a thread of its own and a hand-over per poll.
    void post(std::function<void()> job) { worker_.post(std::move(job)); }
    // The same for a job that is to start no earlier than `due` (a poll after its pause):
    // the link's thread is woken then, not now.
    void postAt(WorkerThread::Clock::time_point due, std::function<void()> job) {
        worker_.postAt(due, std::move(job));
    }

    // One transaction: wait sleepMs, discard unread input, write the request in one
    // write, then collect up to expected bytes in at most ReadAttempts reads, each asking
    // for exactly the bytes still missing. The wait counts from when the transaction was
    // asked for (for a job posted to the link, when the job was posted), or from the end of
    // the operation before it on the link if that ended later. Returns the number of bytes
    // collected; `discarded`, when given, receives the number of bytes the discard dropped.
    int transact(const uint8_t* request, int requestLength, uint8_t* reply, int expected,
                 int sleepMs, int* discarded = nullptr);

    // Reads and drops whatever arrives within waitMs: bytes that followed a reply. Returns
    // how many came, or -1 when the line is not open or has failed.
    int collectStray(int waitMs);

    // One short try of a request, for searching a line: wait pauseMs, discard unread input,
    // write the request, wait up to firstByteMs for the reply; once bytes flow, wait for
    // the rest until completeMs after the write; a complete reply is followed by a quiet
    // wait of quietMs that counts any bytes after it.
    struct ProbeTiming {
        int pauseMs = 0;
        int firstByteMs = 0;
        int completeMs = 0;
        int quietMs = 0;
    };
    struct ProbeResult {
        int received = 0;        // reply bytes collected, at most expected
        int trailing = 0;        // bytes that came after a complete reply
        bool lineFailed = false; // the line is not open or has failed (a device that vanished)
    };
    ProbeResult probe(const uint8_t* request, int requestLength, uint8_t* reply, int expected,
                      const ProbeTiming& timing);

    // From the start of the program's exit (true) to its end (false): a transaction in
    // flight gives up at its next read attempt, and later ones read nothing, so a silent
    // board holds the exit up by one read wait, not thirty (LinkOwner::End).
    void cutShort(bool on) { ending_.store(on); }

    // Ends the link's thread, closing the port on it. Afterwards the link may be used again
    // (tests do).
    void shutdown();

private:
    std::atomic<bool> ending_{false}; // shutdown() is under way
    std::unique_ptr<ByteLine> line_;  // touched only on worker_
    int readTimeoutMs_ = 0;           // touched only on worker_
    // Last, so it is destroyed first: a transaction still running at exit ends before the
    // line it uses is gone.
    WorkerThread worker_;
};
