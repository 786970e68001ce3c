// The thread limit and the one pool of threads that every operation shares.
#include "core/threads.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "diag.hpp"

// WebAssembly without threads: every task runs on the calling thread.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define VERDANTA_NO_THREADS 1
#else
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <vector>
#endif

namespace verdanta::detail {

namespace {

constexpr unsigned most_threads = 256;

// The CPUs this process may run on.
unsigned available_cpus() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned default_limit() {
    static const unsigned limit = threads_from_environment(std::getenv("VERDANTA_THREADS"), available_cpus());
    return limit;
}

std::atomic<unsigned> set_limit{0};  // 0: the default

#if !defined(VERDANTA_NO_THREADS)

// Threads started on first need and kept until the program ends; they serve
// one call at a time.
class pool {
public:
    ~pool() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    void run(unsigned threads, void (*task)(void*, unsigned), void* context) {
        std::unique_lock lock(mutex_);
        if (busy_ || in_pool) {
            // Another call has the pool, or this is a task of one: the
            // caller's thread does it all.
            lock.unlock();
            task(context, 0);
            return;
        }
        while (threads_.size() + 1 < threads) {
            try {
                // A new thread waits for the round after the present one.
                threads_.emplace_back([this, index = static_cast<unsigned>(threads_.size()) + 1, seen = round_] {
                    serve(index, seen);
                });
            } catch (const std::system_error&) {
                break;  // fewer threads then: the tasks share their work
            }
        }
        busy_ = true;
        task_ = task;
        context_ = context;
        helpers_ = std::min<unsigned>(threads - 1, static_cast<unsigned>(threads_.size()));
        running_ = helpers_;
        ++round_;
        lock.unlock();
        wake_.notify_all();
        task(context, 0);
        lock.lock();
        done_.wait(lock, [this] { return running_ == 0; });
        busy_ = false;
    }

private:
    void serve(unsigned index, unsigned seen) {
        in_pool = true;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || round_ != seen; });
            if (stopping_) return;
            seen = round_;
            if (index > helpers_) continue;  // not needed this round
            lock.unlock();
            task_(context_, index);
            lock.lock();
            if (--running_ == 0) done_.notify_one();
        }
    }

    static thread_local bool in_pool;

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    void (*task_)(void*, unsigned) = nullptr;
    void* context_ = nullptr;
    unsigned helpers_ = 0, running_ = 0, round_ = 0;
    bool busy_ = false, stopping_ = false;
};

thread_local bool pool::in_pool = false;

#endif

}  // namespace

unsigned threads_from_environment(const char* value, unsigned cpus) {
    if (value != nullptr && *value >= '0' && *value <= '9') {
        char* end = nullptr;
        errno = 0;
        const unsigned long n = std::strtoul(value, &end, 10);
        if (errno == 0 && *end == '\0' && n >= 1 && n <= most_threads) return static_cast<unsigned>(n);
    }
    return std::max(1u, cpus);
}

void run_on_threads(unsigned threads, void (*task)(void*, unsigned), void* context) {
#if defined(VERDANTA_NO_THREADS)
    (void)threads;
    task(context, 0);
#else
    if (threads <= 1) return task(context, 0);
    static pool shared;
    // Lines that a helper writes for this call reach the caller's sink, and
    // it sees the caller's limits.
    struct carried {
        void (*task)(void*, unsigned);
        void* context;
        caller_context caller;
    } c{task, context, caller_context::of_this_thread()};
    shared.run(threads, [](void* p, unsigned index) {
        const auto& c = *static_cast<const carried*>(p);
        if (index == 0) return c.task(c.context, 0);  // the caller's own thread
        const context_lent lent(c.caller);
        c.task(c.context, index);
    }, &c);
#endif
}

}  // namespace verdanta::detail

void verdanta::set_thread_limit(unsigned n) { detail::set_limit = std::min(n, detail::most_threads); }

unsigned verdanta::thread_limit() {
#if defined(VERDANTA_NO_THREADS)
    return 1;
#else
    const unsigned n = detail::set_limit;
    return n != 0 ? n : detail::default_limit();
#endif
}
