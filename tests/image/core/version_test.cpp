// The headers' version macros and the library's run-time version tell one
// version, in the forms they promise.
#include <gtest/gtest.h>

#include <string>

#include "verdanta/version.hpp"

static_assert(VERDANTA_VERSION_NUMBER ==
              VERDANTA_VERSION_MAJOR * 10000 + VERDANTA_VERSION_MINOR * 100 + VERDANTA_VERSION_PATCH);
#if VERDANTA_VERSION_NUMBER < 100
#error "VERDANTA_VERSION_NUMBER does not work in #if"
#endif

TEST(Version, HeadersAndLibraryAgree) {
    const verdanta::version_info v = verdanta::version();
    EXPECT_EQ(v.major, VERDANTA_VERSION_MAJOR);
    EXPECT_EQ(v.minor, VERDANTA_VERSION_MINOR);
    EXPECT_EQ(v.patch, VERDANTA_VERSION_PATCH);
    ASSERT_NE(v.text, nullptr);
    EXPECT_EQ(std::string(v.text), std::string(VERDANTA_VERSION_STRING));
    EXPECT_EQ(std::string(v.text),
              std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch));
    // Each number stays below 100, so that the one number keeps its order.
    for (int n : {v.minor, v.patch}) EXPECT_LT(n, 100);
}
