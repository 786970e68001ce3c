// Command-line parsing for imagetool: operands and options of one
// subcommand, and numbers read strictly (no trailing junk, no overflow).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace imagetool {

// A mistake on the command line; reported with the usage line, exit status 2.
class usage_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a subcommand accepts.
struct command_shape {
    std::vector<std::string_view> operands;  // names, in order ("IN", "OUT")
    bool last_repeats = false;               // the last operand may be given many times
    std::vector<std::string_view> valued;    // options that take a value ("--at")
    std::vector<std::string_view> flags;     // options that take none ("--grey")
};

// True when the arguments ask for help ("--help" or "-h" before any "--").
bool wants_help(const std::vector<std::string>& args);

class arguments {
public:
    // Options may stand anywhere, as "--name VALUE" or "--name=VALUE"; "--"
    // ends them. Throws usage_error for an unknown or repeated option, a
    // missing value and a wrong number of operands.
    arguments(const std::vector<std::string>& args, const command_shape& shape);

    const std::vector<std::string>& operands() const { return operands_; }
    bool flag(std::string_view name) const;
    std::optional<std::string> value(std::string_view name) const;
    // The value of an option that must be given; "placeholder" names it in
    // the message ("missing --at N").
    std::string required(std::string_view name, std::string_view placeholder) const;

private:
    std::vector<std::string> operands_;
    std::vector<std::pair<std::string, std::optional<std::string>>> options_;
};

// A decimal int; "what" names the argument in the message.
int parse_int(std::string_view text, std::string_view what);
// A finite decimal number.
double parse_real(std::string_view text, std::string_view what);
// Two ints separated by one comma: "X,Y".
std::pair<int, int> parse_pair(std::string_view text, std::string_view what);

}  // namespace imagetool
