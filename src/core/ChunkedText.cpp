/*
 * Formats items on several threads while the calling thread hands the finished text to the sink in
 * item order. Two sets of buffers take turns: the sink reads one while the formatters fill the
 * other with the next batch, and both must finish before the sets swap. Lack of memory, a refused
 * write and cancelling end the work only after the formatters are joined.
 */
#include "ChunkedText.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

void ChunkText::reserve(size_t room) {
    // `used` never exceeds `capacity`, or this unsigned difference would wrap.
    if (capacity - used >= room) {
        return;
    }
    // At least doubling keeps many small requests from copying each time: capacity 100, used 90
    // and room 20 give 200, not 110.
    const size_t grown = std::max(used + room, capacity * 2);
    auto larger = std::make_unique_for_overwrite<char[]>(grown);
    if (used > 0) { // the first time there is nothing to keep, and no buffer to copy from
        std::memcpy(larger.get(), bytes.get(), used);
    }
    bytes = std::move(larger);
    capacity = grown;
}

FileResult WriteInChunks(size_t count, size_t chunkItems, const ChunkFormatter& format,
                         const ChunkSink& sink, FileProgress* progress) {
    if (progress != nullptr) {
        progress->total.store(int64_t(count));
    }
    // Formatting the numbers is nearly all the work, so it runs on every core at once while
    // this thread hands on the batch before.
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    const size_t batchItems = chunkItems * threads;
    std::array<std::vector<ChunkText>, 2> texts;
    texts[0].resize(threads);
    texts[1].resize(threads);
    std::atomic<bool> outOfMemory{false};
    std::vector<std::thread> formatters;
    formatters.reserve(threads);

    // Starts formatting the batch from `base` into texts[set]; returns its chunk count.
    auto startBatch = [&](size_t base, size_t set) {
        // `base` and `set` are captured by value because the threads outlive the startBatch call.
        auto one = [&format, &texts, &outOfMemory, count, chunkItems, base, set](size_t t) {
            const size_t from = std::min(count, base + t * chunkItems);
            const size_t to = std::min(count, from + chunkItems);
            ChunkText& text = texts[set][t];
            text.used = 0;
            try {
                format(from, to, text);
            } catch (const std::bad_alloc&) {
                // An exception leaving a thread's function would terminate the program, so the
                // failure travels as a flag.
                text.used = 0;
                outOfMemory.store(true);
            }
        };
        size_t chunks = 0;
        // With 10 items, chunks of 4 and 8 threads, only 3 chunks start, the last holding items 8
        // and 9.
        for (; chunks < threads && base + chunks * chunkItems < count; ++chunks) {
            try {
                formatters.emplace_back(one, chunks);
            } catch (const std::system_error&) {
                one(chunks); // no thread to be had: this one does the chunk
            }
        }
        return chunks;
    };
    auto joinBatch = [&formatters] {
        for (std::thread& formatter : formatters) {
            formatter.join();
        }
        formatters.clear();
    };

    size_t chunks = count > 0 ? startBatch(0, 0) : 0;
    joinBatch();
    for (size_t base = 0, set = 0; base < count; base += batchItems, set ^= 1) {
        if (outOfMemory.load()) {
            return FileResult::Failed;
        }
        const size_t next = base + batchItems < count ? startBatch(base + batchItems, set ^ 1) : 0;
        bool written = true;
        for (size_t t = 0; t < chunks && written; ++t) {
            written = sink(texts[set][t].bytes.get(), texts[set][t].used);
        }
        // Joined before any return: the formatters use this function's locals, and destroying a
        // joinable std::thread terminates the program.
        joinBatch();
        if (!written) {
            return FileResult::Failed;
        }
        chunks = next;
        if (progress != nullptr) {
            progress->done.fetch_add(int64_t(std::min(count - base, batchItems)),
                                     std::memory_order_relaxed);
            if (progress->cancel.load(std::memory_order_relaxed)) {
                return FileResult::Cancelled;
            }
        }
    }
    return FileResult::Done;
}
