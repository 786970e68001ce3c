// Sharing independent pieces of one operation between threads, within the
// library's thread limit (verdanta/threads.hpp).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "verdanta/threads.hpp"

namespace verdanta::detail {

// The limit for a VERDANTA_THREADS value (nullptr: unset) on a process that
// may run on `cpus` CPUs: the value when it is a whole number from 1 to 256,
// else cpus (at least 1).
unsigned threads_from_environment(const char* value, unsigned cpus);

// Calls task(context, i) for i = 0 .. threads - 1, each on its own thread:
// 0 on the calling thread, the others on pool threads. Returns when all have
// returned; task must not throw. Runs fewer (down to task 0 alone) when no
// more threads can be had: when the pool is serving another call, when it is
// called from a pool thread, or where threads cannot be started. The
// caller's tasks must therefore share their work dynamically.
void run_on_threads(unsigned threads, void (*task)(void* context, unsigned index), void* context);

// How many threads an operation of `work` elementary steps should use: one
// below a few million, where handing out work costs more than it saves;
// else the limit.
inline unsigned threads_for(std::int64_t work) {
    if (work < (std::int64_t{1} << 21)) return 1;
    return thread_limit();
}

// Calls body(i) for every i in [0, count), on up to `threads` threads that
// take the indices one at a time; the calling thread is one of them. The
// first exception thrown by a body is thrown again here after all are done.
template <class Body>
void parallel_for(std::size_t count, unsigned threads, Body body) {
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, count));
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) body(i);
        return;
    }
    struct shared {
        std::size_t count;
        Body* body;
        std::atomic<std::size_t> next{0};
        std::vector<std::exception_ptr> failure;
    } s{count, &body, {}, std::vector<std::exception_ptr>(threads)};
    run_on_threads(threads, [](void* context, unsigned t) {
        auto& c = *static_cast<shared*>(context);
        try {
            for (std::size_t i; (i = c.next.fetch_add(1)) < c.count;) (*c.body)(i);
        } catch (...) {
            c.failure[t] = std::current_exception();
            c.next = c.count;
        }
    }, &s);
    for (const std::exception_ptr& f : s.failure)
        if (f) std::rethrow_exception(f);
}

// Splits rows first..last into one band per thread and calls band(from, to)
// for each, in parallel when the rows hold enough work.
template <class Band>
void parallel_rows(std::int64_t first, std::int64_t last, std::int64_t row_work, Band band) {
    if (last < first) return;
    const std::int64_t rows = last - first + 1;
    const unsigned threads = static_cast<unsigned>(std::min<std::int64_t>(threads_for(rows * row_work), rows));
    const std::int64_t per = (rows + threads - 1) / threads;
    parallel_for(threads, threads, [&](std::size_t i) {
        const std::int64_t from = first + static_cast<std::int64_t>(i) * per;
        band(from, std::min(last, from + per - 1));
    });
}

}  // namespace verdanta::detail
