// The meadow's command line, read before any display is opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "meadow.hpp"
#include "verdanta/version.hpp"
#include "support/test_support.hpp"

namespace {

using action = meadowOptions::action;

// Builds a command line as main would get it, with the program's path as the first entry. The
// pointers in argv borrow from the strings in args, so the path has to be inserted before they are
// collected: a later insertion could move the strings and leave them dangling.
meadowOptions parse(std::vector<std::string> args) {
    args.insert(args.begin(), "/opt/bin/verdanta");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    return parseOptions(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

TEST(options, Accepted) {
    // Stays in scope for the whole test, because a --letters value is accepted only while its
    // folder exists.
    test_support::scratch_dir dir;
    const std::string folder = dir.path().string();
    struct row {
        std::vector<std::string> args;
        action what;
        std::string letters;
        int w, h;
        std::vector<std::string> glut;  // after the program's name
    };
    const row cases[] = {
        {{}, action::run, "", 0, 0, {}},
        {{"--window", "800x600"}, action::run, "", 800, 600, {}},
        {{"--window", "1x32767"}, action::run, "", 1, 32767, {}},
        {{"--letters", folder, "--window", "640x480"}, action::run, folder, 640, 480, {}},
        // GLUT's options pass through in their order, with their values.
        {{"-display", ":5", "--window", "10x20", "-iconic", "-geometry", "300x200+1+2", "-direct", "-indirect",
          "-gldebug", "-sync"},
         action::run,
         "",
         10,
         20,
         {"-display", ":5", "-iconic", "-geometry", "300x200+1+2", "-direct", "-indirect", "-gldebug", "-sync"}},
        // Help and version win over whatever else is there, even mistakes after them.
        {{"--help"}, action::help, "", 0, 0, {}},
        {{"-h", "--bogus"}, action::help, "", 0, 0, {}},
        {{"--window", "800x600", "--version", "--help"}, action::version, "", 800, 600, {}},
    };
    for (const row& c : cases) {
        const meadowOptions o = parse(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(o.what, c.what) << shown << ": " << o.problem;
        // Help and version rows are compared by action alone, so their remaining columns, such as
        // the 800 and 600 beside --version, have no effect.
        if (o.what != action::run) continue;
        EXPECT_EQ(o.letters, c.letters) << shown;
        EXPECT_EQ(o.windowWidth, c.w) << shown;
        EXPECT_EQ(o.windowHeight, c.h) << shown;
        // The program's name comes first, as glutInit expects of an argv, and the meadow's own
        // options are gone: the -display row goes in as twelve entries and leaves ten, without
        // --window and 10x20.
        std::vector<std::string> glut = {"/opt/bin/verdanta"};
        glut.insert(glut.end(), c.glut.begin(), c.glut.end());
        EXPECT_EQ(o.glutArgs, glut) << shown;
    }
}

TEST(options, Refused) {
    test_support::scratch_dir dir;
    const std::string file = dir.file("a.tiff");
    // The row that repeats --letters needs a folder that exists, so that the first use passes and
    // the repetition is what gets refused. The plain file beside it covers a path that exists but
    // is no folder.
    std::filesystem::create_directory(file + ".d");
    { std::ofstream(file) << "x"; }
    // An empty value still counts as a value: "--letters" at the end lacks its folder, while
    // "--letters" followed by "" names a folder that is not found, and the two messages differ.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--fullscreen"}, "unknown argument '--fullscreen'"},
        {{"a.tiff"}, "unknown argument 'a.tiff'"},
        {{""}, "unknown argument ''"},
        {{"-display"}, "-display needs a value"},
        {{"--window", "800x600", "-geometry"}, "-geometry needs a value"},
        {{"--window"}, "--window needs a size, WxH"},
        {{"--letters"}, "--letters needs a folder"},
        {{"--letters", ""}, "--letters: no folder ''"},
        {{"--letters", file}, "--letters: no folder '" + file + "'"},
        {{"--letters", file + ".d", "--letters", file + ".d"}, "--letters given twice"},
        {{"--window", "8x6", "--window", "8x6"}, "--window given twice"},
        // An unknown argument is refused even before a later --help.
        {{"--bogus", "--help"}, "unknown argument '--bogus'"},
    };
    for (const auto& [args, problem] : cases) {
        const meadowOptions o = parse(args);
        EXPECT_EQ(o.what, action::refuse) << ::testing::PrintToString(args);
        // Compared as a whole, so rewording a message in parseOptions means changing this table
        // too.
        EXPECT_EQ(o.problem, problem) << ::testing::PrintToString(args);
    }
    // Sizes: both sides 1 to 32767, digits only, nothing around them.
    for (const std::string size : {"800", "x600", "800x", "0x600", "800x0", "32768x600", "800x99999999999", "-1x600",
                                   "+800x600", "800x+600", " 800x600", "800x600 ", "800X600", "800x600x2", "8.5x6",
                                   "0x10x600"}) {
        // Several of these would get past strtol, which skips leading blanks and takes a sign, and
        // 99999999999 does not fit a 32-bit int. The accepted 1x32767 row covers both limits from
        // the inside.
        const meadowOptions o = parse({"--window", size});
        EXPECT_EQ(o.what, action::refuse) << size;
        // The message quotes the argument exactly as typed, blanks included.
        EXPECT_EQ(o.problem, "--window: '" + size + "' is not a size WxH, each side 1 to 32767") << size;
    }
}

// The help is the manual page's source: help2man needs its "Usage:" line
// first and its "Options:" heading.
TEST(options, HelpAndVersion) {
    const std::string help = helpText();
    // Without any newline find returns npos and substr yields the whole text, so the synopsis must
    // be a line of its own for the rest of the help to follow it.
    EXPECT_EQ(help.substr(0, help.find('\n')), std::string("Usage: ") + meadowSynopsis);
    for (const char* part : {"\nOptions:\n", "  --window WxH", "  --letters DIR", "  --version", "-display NAME"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
    // The program's version is the library's it was built with.
    EXPECT_EQ(versionText(), "verdanta " + std::string(verdanta::version().text) + "\n");
}
