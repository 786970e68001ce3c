// Where imagetool's lines go. Standard output carries only results (info
// lines, counts, positions, help); the library's progress lines and notes go
// to standard error beside its error lines and the tool's own, or nowhere
// when quiet.
#pragma once

#include <iosfwd>

namespace imagetool {

// The process's standard output, for results.
std::ostream& results();

// Sends the library's lines to standard error, each as a whole line. Call
// once, before the library is used.
void route_streams();

// Drops (true) or passes on (false) the library's progress lines and notes
// from now on; its errors always pass.
void set_quiet(bool quiet);

}  // namespace imagetool
