// Where imagetool's lines go. Standard output carries only results (info
// lines, counts, positions, help) or the picture written to "-"; the
// library's progress lines and notes go to standard error beside its error
// lines and the tool's own, or nowhere when quiet.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace imagetool {

// The stream for results: standard output, or standard error once a picture
// goes to standard output.
std::ostream& results();
// From now on results go to standard error: standard output carries a picture.
void results_to_standard_error();

// Sends the library's lines to standard error, each as a whole line. Call
// once, before the library is used.
void route_streams();

// Drops (true) or passes on (false) the library's progress lines and notes
// from now on; its errors always pass.
void set_quiet(bool quiet);

// While alive, the library's error lines are said as the tool's own about
// `file`, the name the user gave, naming it once: "WHO: TEXT" where the
// library's text names the file ("imagetool convert: Error opening a.pgm"),
// else "WHO: FILE: TEXT"; then ": REASON" where the system gave one.
class speaking_of {
public:
    speaking_of(std::string_view who, const std::string& file);
    ~speaking_of();
    speaking_of(const speaking_of&) = delete;
    speaking_of& operator=(const speaking_of&) = delete;

private:
    std::string_view saved_who_;
    const std::string* saved_file_;
};

}  // namespace imagetool
