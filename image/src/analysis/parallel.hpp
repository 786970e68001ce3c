// Sharing independent pieces of one operation between the cores.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace verdanta::detail {

// How many threads an operation of `work` elementary steps should use: one
// below a few million, where starting threads costs more than it saves.
inline unsigned threads_for(std::int64_t work) {
    if (work < (std::int64_t{1} << 21)) return 1;
    return std::max(1u, std::thread::hardware_concurrency());
}

// Calls body(i) for every i in [0, count), on up to `threads` threads that
// take the indices one at a time; the calling thread is one of them. The
// first exception thrown by a body is thrown again here after all joined.
template <class Body>
void parallel_for(std::size_t count, unsigned threads, Body body) {
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, count));
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) body(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> failure(threads);
    auto work = [&](unsigned t) {
        try {
            for (std::size_t i; (i = next.fetch_add(1)) < count;) body(i);
        } catch (...) {
            failure[t] = std::current_exception();
            next = count;
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work, t);
        } catch (const std::system_error&) {
            break;  // fewer threads then; the indices still all get taken
        }
    }
    work(0);
    for (std::thread& t : pool) t.join();
    for (const std::exception_ptr& f : failure)
        if (f) std::rethrow_exception(f);
}

// Splits rows first..last into one band per thread and calls band(from, to)
// for each, in parallel when the rows hold enough work.
template <class Band>
void parallel_rows(std::int64_t first, std::int64_t last, std::int64_t row_work, Band band) {
    if (last < first) return;
    const std::int64_t rows = last - first + 1;
    const unsigned threads = threads_for(rows * row_work);
    const std::int64_t per = (rows + threads - 1) / threads;
    parallel_for(threads, threads, [&](std::size_t i) {
        const std::int64_t from = first + static_cast<std::int64_t>(i) * per;
        band(from, std::min(last, from + per - 1));
    });
}

}  // namespace verdanta::detail
