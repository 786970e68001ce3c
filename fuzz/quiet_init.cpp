// Every fuzz target starts with a quiet library.
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet_library();
    return 0;
}
