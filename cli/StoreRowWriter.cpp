#include "StoreRowWriter.h"

#include "DataFile.h"
#include "Uperemen.h"

#include <chrono>

StoreRowWriter::StoreRowWriter(QIODevice& device, int wakeMs) : device_(device), wakeMs_(wakeMs) {
}

StoreRowWriter::~StoreRowWriter() {
    Finish();
}

void StoreRowWriter::Start() {
    thread_ = std::thread([this] { Run(); });
}

bool StoreRowWriter::Finish() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    return !failed_.load();
}

bool StoreRowWriter::WriteNewRows() {
    DataFileWriter writer(device_);
    const int32_t published = KolDataGraph.load(std::memory_order_acquire);
    int32_t written = written_.load();
    bool ok = true;
    for (; written < published && ok; ++written) {
        ok = writer.append(StoreRowFields(written));
    }
    ok = writer.flush() && ok;
    written_.store(written);
    return ok;
}

void StoreRowWriter::Run() {
    for (;;) {
        bool stopping = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(wakeMs_), [this] { return stop_; });
            stopping = stop_;
        }
        if (!WriteNewRows()) {
            failed_.store(true);
            return;
        }
        if (stopping) {
            return;
        }
    }
}
