#pragma once
// Asking the system to fault pages in ahead of their writes, on whatever thread can spare the
// time, so that the thread that writes them does not take the faults.

#include <cstddef>

namespace imaging {

// The most one request asks for: each holds the process's memory map for reading, and a
// thread that maps memory meanwhile (a new thread's stack, its heap growing) waits for it, with
// every fault behind it.
inline constexpr size_t kPopulateStepBytes = size_t(256) << 10;

// Faults the pages of [start, start + bytes) in as writable, their contents kept, so that other
// threads may write them meanwhile; start is taken down to its page. False where the system
// cannot (before Linux 5.14) or the range is not mapped.
bool PopulatePages(void* start, size_t bytes);

}  // namespace imaging
