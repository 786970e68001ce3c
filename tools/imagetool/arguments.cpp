/*
 * Sorts a subcommand's arguments into operands and options as its command_shape allows, and turns
 * single texts into numbers. The constructor does all the checking of the shape, so flag, value
 * and required only search what it stored. The number parsers share read_number, and each mistake
 * surfaces as a usage_error whose message names the argument or option concerned.
 */
#include "arguments.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace imagetool {

namespace {

bool listed(const std::vector<std::string_view>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

enum class reading { ok, junk, out_of_range };

// from_chars reads the whole text or the number is refused: a prefix that
// parses is still junk ("12px"), and so is a leading blank or '+'.
template <class T>
reading read_number(std::string_view text, T& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    auto [end, ec] = std::from_chars(first, last, value);
    // Tested before the check for leftovers, so a number too large for T counts as out of range
    // even with junk behind it.
    if (ec == std::errc::result_out_of_range) return reading::out_of_range;
    return ec == std::errc() && end == last && !text.empty() ? reading::ok : reading::junk;
}

// Being noreturn, it lets the switch in parse_number end without a return after the failing cases.
[[noreturn]] void refuse(std::string_view what, std::string_view text, std::string_view problem) {
    throw usage_error(std::string(what) + ": " + quoted(text) + " " + std::string(problem));
}

template <class T>
T parse_number(std::string_view text, std::string_view what, std::string_view kind) {
    T value{};
    switch (read_number(text, value)) {
    case reading::ok: return value;
    case reading::out_of_range: refuse(what, text, "is out of range");
    default: refuse(what, text, "is not " + std::string(kind));
    }
}

}  // namespace

// Looks at the raw arguments without a shape, so a "-h" meant as the value of an option counts as
// a request for help too.
bool wants_help(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

arguments::arguments(const std::vector<std::string>& args, const command_shape& shape) {
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An empty text and a lone "-" are operands. A negative number such as "-5" is read as an
        // option here, so as an operand it has to follow "--".
        if (options_ended || a.size() < 2 || a[0] != '-') {
            operands_.push_back(a);
            continue;
        }
        if (a == "--") {
            options_ended = true;
            continue;
        }
        // Only the first '=' splits: "--at=a=b" gives the value "a=b", and "--at=" gives an empty
        // value, which still counts as given. Without '=' the name is the whole argument.
        const std::size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        std::optional<std::string> value;
        if (listed(shape.valued, name)) {
            if (eq != std::string::npos)
                value = a.substr(eq + 1);
            else if (i + 1 < args.size())
                value = args[++i];  // taken as it is, so "--low -5" works
            else
                throw usage_error(name + " needs a value");
        } else if (listed(shape.flags, name)) {
            if (eq != std::string::npos) throw usage_error(name + " takes no value");
        } else {
            throw usage_error("unknown option " + quoted(name));
        }
        // Both spellings share one name, so "--low 1 --low=2" is refused as well.
        for (const auto& seen : options_)
            if (seen.first == name) throw usage_error(name + " given twice");
        options_.emplace_back(name, std::move(value));
    }
    // The count of operands given is also the index of the first missing one: with IN and OUT
    // expected and one given, the message names OUT.
    const std::size_t needed = shape.operands.size();
    if (operands_.size() < needed) throw usage_error("missing " + std::string(shape.operands[operands_.size()]));
    if (operands_.size() > needed && !shape.last_repeats)
        throw usage_error("unexpected argument " + quoted(operands_[needed]));
}

bool arguments::flag(std::string_view name) const {
    return std::any_of(options_.begin(), options_.end(), [&](const auto& o) { return o.first == name; });
}

// Empty both for an option not given and for a flag that was given; flag tells the two apart.
std::optional<std::string> arguments::value(std::string_view name) const {
    for (const auto& o : options_)
        if (o.first == name) return o.second;
    return std::nullopt;
}

std::string arguments::required(std::string_view name, std::string_view placeholder) const {
    std::optional<std::string> v = value(name);
    if (!v) throw usage_error("missing " + std::string(name) + " " + std::string(placeholder));
    return *v;
}

int parse_int(std::string_view text, std::string_view what) {
    return parse_number<int>(text, what, "a whole number");
}

double parse_real(std::string_view text, std::string_view what) {
    const double v = parse_number<double>(text, what, "a number");
    // from_chars accepts "inf" and "nan" as doubles, so they have to be refused here.
    if (!std::isfinite(v)) refuse(what, text, "is not a finite number");
    return v;
}

std::pair<int, int> parse_pair(std::string_view text, std::string_view what) {
    // Splits at the first comma, so "1,2,3" leaves "2,3" for the second number, which is junk.
    const std::size_t comma = text.find(',');
    int x = 0, y = 0;
    const reading rx = comma == std::string_view::npos ? reading::junk : read_number(text.substr(0, comma), x);
    const reading ry = comma == std::string_view::npos ? reading::junk : read_number(text.substr(comma + 1), y);
    // Junk on either side wins over a range error on the other, so the form is reported first.
    if (rx == reading::junk || ry == reading::junk) refuse(what, text, "is not of the form X,Y");
    if (rx == reading::out_of_range || ry == reading::out_of_range) refuse(what, text, "is out of range");
    return {x, y};
}

}  // namespace imagetool
