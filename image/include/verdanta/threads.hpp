// How many threads the library's operations may use.
//
// Large operations (border, labeling, connected_components,
// correlation_search) share their work
// between threads; small ones run on the calling thread. The limit counts
// the calling thread: 1 means that no thread is ever started. Threads come
// from one small pool that the library starts on first need and keeps, so
// repeated calls start none. Results never depend on the limit.
//
// The limit starts as the environment variable VERDANTA_THREADS (a whole
// number from 1 to 256, read once per process) and, where that is unset or
// not such a number, as the number of CPUs that the process may run on (its
// affinity mask, which taskset and container limits set). A program that
// runs several operations side by side can lower it so that together they
// do not oversubscribe the machine. On a platform without threads (a
// WebAssembly build without them) everything runs on the calling thread.
#pragma once

namespace verdanta {

// Sets the limit for the operations that start from now on, in any thread:
// n from 1 to 256 (a larger n counts as 256), or 0 to return to the default
// described above.
void set_thread_limit(unsigned n);

// The limit in force: at least 1.
unsigned thread_limit();

}  // namespace verdanta
