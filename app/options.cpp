// The meadow's command line: its own options, GLUT's passed through, and
// everything else refused, all before a display is opened.
#include <charconv>
#include <filesystem>
#include <string_view>

#include "meadow.hpp"
#include "verdanta/version.hpp"

// Turns argv into a meadowOptions value in one left-to-right pass that prints nothing and never
// exits; main acts on the result. Each mistake leaves through refused(), whose fresh object drops
// whatever was read before it. Help and version return at once, so arguments after them go
// unchecked, while a mistake before them still wins. The synopsis serves both helpText and main's
// refusal line.
const char meadowSynopsis[] = "verdanta [--window WxH] [--letters DIR] [GLUT options]";

namespace {

// freeglut's own options and how many values each takes. They stay in the
// order given and reach glutInit as they came.
struct glutOption {
    std::string_view name;
    int values;
};
// parseOptions matches names whole and uses the count to know how many arguments to copy. helpText
// and the synopsis are written by hand, so a new entry here must also be added to the help.
constexpr glutOption glutOptions[] = {
    {"-display", 1}, {"-geometry", 1}, {"-direct", 0}, {"-indirect", 0},
    {"-iconic", 0},  {"-gldebug", 0},  {"-sync", 0},
};

// The largest side X11 gives a window.
constexpr int largestSide = 32767;

// "WxH" with both sides 1 to largestSide, nothing before or after.
bool readSize(std::string_view text, int& width, int& height) {
    // Splits at the first 'x': "800x600x2" leaves "600x2" for the second side, where parsing stops
    // at the 'x' and the size is refused.
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    auto side = [](std::string_view digits, int& out) {
        if (digits.empty() || digits.front() == '+' || digits.front() == '-') return false;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        // Three separate checks: ec catches digits too large for an int, end catches trailing
        // characters, and the range catches numbers such as 0 or 32768 that parse well.
        return ec == std::errc() && end == digits.data() + digits.size() && out >= 1 && out <= largestSide;
    };
    // A failure can leave width or height already written; the caller then returns a refused()
    // object, so the partial values go no further.
    return side(text.substr(0, x), width) && side(text.substr(x + 1), height);
}

meadowOptions refused(std::string problem) {
    meadowOptions o;
    o.what = meadowOptions::action::refuse;
    o.problem = std::move(problem);
    return o;
}

}  // namespace

meadowOptions parseOptions(int argc, const char* const* argv) {
    meadowOptions o;
    // glutInit expects the program's name first, so entry 0 is filled even when argv is empty.
    o.glutArgs.emplace_back(argc > 0 && argv[0] ? argv[0] : "verdanta");
    bool lettersGiven = false, windowGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Only asks whether another argument follows, not what it looks like: "--letters --help"
        // takes "--help" as the folder.
        const bool hasValue = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            o.what = meadowOptions::action::help;
            return o;
        }
        if (a == "--version") {
            o.what = meadowOptions::action::version;
            return o;
        }
        if (a == "--letters") {
            if (!hasValue) return refused("--letters needs a folder");
            if (lettersGiven) return refused("--letters given twice");
            lettersGiven = true;
            o.letters = argv[++i];
            std::error_code ec;
            // An empty name is refused because chooseLetterFolder reads an empty string as "not
            // given". With ec, a path that cannot be examined counts as no folder instead of
            // throwing.
            if (o.letters.empty() || !std::filesystem::is_directory(o.letters, ec))
                return refused("--letters: no folder '" + o.letters + "'");
            continue;
        }
        if (a == "--window") {
            if (!hasValue) return refused("--window needs a size, WxH");
            if (windowGiven) return refused("--window given twice");
            windowGiven = true;
            const std::string_view size = argv[++i];
            // Success means both sides are at least 1, which lets main test the width alone to
            // tell a window from full screen.
            if (!readSize(size, o.windowWidth, o.windowHeight))
                return refused("--window: '" + std::string(size) + "' is not a size WxH, each side 1 to " +
                               std::to_string(largestSide));
            continue;
        }
        const glutOption* glut = nullptr;
        for (const glutOption& g : glutOptions)
            if (g.name == a) glut = &g;
        if (!glut) return refused("unknown argument '" + std::string(a) + "'");
        // For "-display" as the last argument, i + 1 equals argc and it is refused; an option
        // without values always passes.
        if (i + glut->values >= argc) return refused(std::string(a) + " needs a value");
        for (int k = 0; k <= glut->values; ++k) o.glutArgs.emplace_back(argv[i + k]);
        // Skips the values; the loop's own ++i skips the option. With "-geometry 800x600 -sync" at
        // i = 1, i becomes 2 here and 3 at "-sync".
        i += glut->values;
    }
    return o;
}

std::string helpText() {
    return std::string("Usage: ") + meadowSynopsis +
           "\n"
           "Opens a full-screen meadow of up to 10,000 grass blades that bend in the wind\n"
           "of the mouse pointer and write letters. At start it writes a, b and c, one in\n"
           "each third of the screen; each key a-z or A loads that letter's picture into\n"
           "the next third, and any other key just moves on to the next third. There is no\n"
           "quit key: close the meadow with the window manager, or press Ctrl-C in the\n"
           "terminal that started it.\n"
           "\n"
           "Options:\n"
           "  --window WxH    open a window of W x H pixels instead of the full screen\n"
           "  --letters DIR   read the letter pictures from the folder DIR\n"
           "  -h, --help      show this help and exit\n"
           "  --version       show the version and exit\n"
           "\n"
           "GLUT's own options pass through to it: -display NAME, -geometry WxH+X+Y,\n"
           "-direct, -indirect, -iconic, -gldebug and -sync. Any other argument is refused\n"
           "before a window opens.\n"
           "\n"
           "Exit status: 0 after --help or --version, 2 a usage error. The meadow itself\n"
           "runs until it is closed.\n"
           "\n"
           "Files:\n"
           "The letter pictures a.tiff ... z.tiff and A.tiff are read from the folder given\n"
           "with --letters, else from the working directory. When the working directory\n"
           "holds none of them, the meadow reads its own, installed beside the program in\n"
           "../share/verdanta/letters (in a build, the build's letters folder), and says so\n"
           "in one line. A missing picture costs only its letter.\n";
}

// The literals join at compile time, so VERDANTA_VERSION_STRING must expand to a string literal.
std::string versionText() { return "verdanta " VERDANTA_VERSION_STRING "\n"; }
