#pragma once
// Long texts of one line an item (the data file, the CSV export) made on every core and
// handed on in order while later parts are still being made: the one path by which the
// program formats and writes large files.
//
// The items are cut into chunks of consecutive lines; a batch of chunks, one a thread, is
// formatted while the batch before it is handed to the sink, chunk after chunk in order, so
// the text is exactly what a line-by-line write would give.

#include "DataFile.h"

#include <cstddef>
#include <functional>
#include <memory>

// The text of one chunk. Its memory is used again for chunk after chunk and never cleared:
// every byte handed on has been formatted first.
struct ChunkText {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
    size_t used = 0;

    // Makes room for `room` more bytes, keeping those used.
    void reserve(size_t room);
    char* end() { return bytes.get() + used; }
};

// Writes the lines of items [from, to) over `text` (from its start). May throw
// std::bad_alloc; called on several threads at once, for different items.
using ChunkFormatter = std::function<void(size_t from, size_t to, ChunkText& text)>;

// Takes the bytes of one chunk; false when they could not be written.
using ChunkSink = std::function<bool(const char* bytes, size_t size)>;

// Formats items [0, count) `chunkItems` at a time and hands the chunks to `sink` in order.
// Failed when the sink refused or memory ran out (tell them apart by the sink's own record),
// Cancelled when the operator asked; `progress` counts items.
FileResult WriteInChunks(size_t count, size_t chunkItems, const ChunkFormatter& format,
                         const ChunkSink& sink, FileProgress* progress);
