// Where imagetool's lines go. Standard output carries only results (info
// lines, counts, positions, help); the library's progress lines and notes,
// which it writes to std::cout, go to standard error beside its error lines,
// or nowhere when quiet.
#pragma once

#include <iosfwd>

namespace imagetool {

// The process's standard output, for results. Valid after route_streams().
std::ostream& results();

// Points std::cout at standard error (or at nothing when "quiet"), and lets
// std::cerr end an unfinished progress line first ("[...] a.bmp..." cut short
// by an error), so that every line on standard error stays whole. Call once,
// before anything is written.
void route_streams();

// Drops (true) or passes on (false) what later goes to std::cout.
void set_quiet(bool quiet);

}  // namespace imagetool
