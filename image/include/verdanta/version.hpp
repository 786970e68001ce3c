// The library's version: the headers' as macros, for the compiler, and the
// library's as a function, for a program that runs with a shared library
// newer than the headers it was built with.
//
// The three numbers below are the one place the version is written: the
// build reads them from here (cmake/VerdantaVersion.cmake) for its project,
// the shared library's SONAME, the packages, the pkg-config file and the
// CMake package, and the programs' --version prints them.
#pragma once

#define VERDANTA_VERSION_MAJOR 0
#define VERDANTA_VERSION_MINOR 1
#define VERDANTA_VERSION_PATCH 0

// "MAJOR.MINOR.PATCH", "0.1.0" for this release.
#define VERDANTA_VERSION_STRING \
    VERDANTA_VERSION_TEXT_(VERDANTA_VERSION_MAJOR, VERDANTA_VERSION_MINOR, VERDANTA_VERSION_PATCH)
// One number that grows with every release, for #if: 10000 * major +
// 100 * minor + patch (100 for 0.1.0).
#define VERDANTA_VERSION_NUMBER \
    (VERDANTA_VERSION_MAJOR * 10000 + VERDANTA_VERSION_MINOR * 100 + VERDANTA_VERSION_PATCH)

#define VERDANTA_VERSION_TEXT_(major, minor, patch) VERDANTA_VERSION_QUOTE_(major.minor.patch)
#define VERDANTA_VERSION_QUOTE_(text) #text

namespace verdanta {

struct version_info {
    int major;
    int minor;
    int patch;
    const char* text;  // "MAJOR.MINOR.PATCH", for as long as the program runs
};

// Takes nothing; returns the version of the library that the program runs
// with, which VERDANTA_VERSION_* give for the headers it was built with. A
// shared library of another major version is never loaded in its place (its
// SONAME differs). Writes nothing.
version_info version() noexcept;

}  // namespace verdanta
