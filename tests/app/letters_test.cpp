// The letter slots: which blades sample which slot, where in the picture,
// the key rotation and the start-up sequence.
#include <filesystem>
#include <string>
#include <vector>

#include "letter_pictures.hpp"
#include "meadow_fixture.hpp"

namespace {

class letters : public meadow_test {
protected:
    // Slot s holds a 1024 x 760 picture of the constant value 10 (s + 1).
    static void fillSlots() {
        for (int s = 0; s < 3; ++s) {
            textImage[s] = image_basic(1024, 760, 1);
            for (int& p : textImage[s].pixels) p = 10 * (s + 1);
        }
    }
};

}  // namespace

// Thirds are split at width * 0.333 and width * 0.666, compared in double.
TEST_F(letters, WhichBladesSampleWhichSlot) {
    struct row {
        int tCount;
        int x;
        float expected;  // 0 when not sampled
    };
    const row cases[] = {
        {0, 0, 9},     {0, 340, 9},   {0, 341, 0},   {0, 1073, 0},  {1, 340, 0},  {1, 341, 19},
        {1, 681, 19},  {1, 682, 0},   {2, 681, 0},   {2, 682, 29},  {2, 1023, 29}, {3, 0, 0},
        {3, 500, 0},   {3, 900, 0},   {-1, 500, 0},
    };
    fillSlots();
    windowW = 1024, windowH = 768;
    for (const row& c : cases) {
        pixel[0] = 0;
        tCount = c.tCount;
        letterSample(static_cast<float>(c.x), 300, 0);
        EXPECT_EQ(pixel[0], c.expected) << "tCount " << c.tCount << " x " << c.x;
    }
}

// col = (1024 / width) * x and row = (760 / height) * y, truncated toward
// zero; row 0 is the bottom of the window and nothing is flipped. Positions
// outside the picture sample 0.
TEST_F(letters, PicturePosition) {
    struct row {
        int w, h, x, y;
        float expected;
    };
    // The picture's pixel at (col, row) is col + 2000 row.
    const row cases[] = {
        {1024, 768, 500, 400, 500 + 2000 * 395 - 1},  // 0.98958 * 400 = 395.8
        {1024, 768, 10, 0, 10 - 1},
        {1024, 768, 10, -1, 10 - 1},     // -0.99 truncates to row 0
        {1024, 768, 10, -24, -1},        // row -23: outside
        {1024, 768, 1060, 100, -1},      // col 1060: beyond the picture
        {1024, 768, 1000, 767, 1000 + 2000 * 759 - 1},
        {1024, 768, 1000, 793, -1},      // above the top row
        {2048, 380, 1400, 190, 700 + 2000 * 380 - 1},
        {512, 1520, 400, 1500, 800 + 2000 * 750 - 1},
    };
    for (auto& slot : textImage) {
        slot = image_basic(1024, 760, 1);
        for (int r = 0; r < 760; ++r)
            for (int col = 0; col < 1024; ++col) slot.set(col, r, col + 2000 * r);
    }
    for (const row& c : cases) {
        windowW = c.w, windowH = c.h;
        tCount = c.x < c.w * 0.333 ? 0 : c.x < c.w * 0.666 ? 1 : 2;
        pixel[0] = 12345;
        letterSample(static_cast<float>(c.x), static_cast<float>(c.y), 0);
        EXPECT_EQ(pixel[0], c.expected) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
    }
}

// An empty slot samples 0 everywhere; an empty window maps nothing.
TEST_F(letters, EmptySlotAndEmptyWindow) {
    windowW = 1024, windowH = 768;
    tCount = 0;
    letterSample(100, 100, 0);
    EXPECT_EQ(pixel[0], -1);

    fillSlots();
    pixel[0] = 5;
    for (auto [w, h] : {std::pair{0, 768}, std::pair{1024, 0}, std::pair{-3, -3}}) {
        windowW = w, windowH = h;
        letterSample(0, 0, 0);
        EXPECT_EQ(pixel[0], 5);
    }
}

TEST_F(letters, KeysRotateTheSlots) {
    struct row {
        unsigned char key;
        int tCount;
        const char* err;  // no pictures here: only the tried ones are missed
    };
    // From the start value 3 the first key selects slot 0.
    const row presses[] = {
        {'x', 0, "[image_basic::file_read_tiff] Error opening x.tiff\n"},
        {'y', 1, "[image_basic::file_read_tiff] Error opening y.tiff\n"},
        {'A', 2, "[image_basic::file_read_tiff] Error opening A.tiff\n"},
        {'B', 0, ""}, {'#', 1, ""}, {200, 2, ""}, {'1', 0, ""}, {'.', 1, ""},
    };
    for (const row& p : presses) {
        bladeReset = false;
        test_support::captured_streams streams;
        keyboardFunc(p.key, 5, 5);
        EXPECT_EQ(streams.err(), p.err);
        EXPECT_EQ(streams.out(), "");
        EXPECT_EQ(tCount, p.tCount) << p.key;
        EXPECT_EQ(grassKey, static_cast<char>(p.key));
        EXPECT_TRUE(bladeReset);
    }
    EXPECT_TRUE(gl.calls.empty());
}

// The keys that load a picture are the alphabet's first ones, and the
// pictures that the letter generator makes are the size the meadow maps.
TEST_F(letters, PictureKeysAndSize) {
    EXPECT_EQ(std::string(alphabet, letterPictureKeys.size()), "abcdefghijklmnopqrstuvwxyzA");
    EXPECT_EQ(letterPictureKeys, "abcdefghijklmnopqrstuvwxyzA");
    EXPECT_EQ(textImageWidth, 1024.0f);
    EXPECT_EQ(textImageHeight, 760.0f);
    EXPECT_EQ(letterPictureWidth, 1024);
    EXPECT_EQ(letterPictureHeight, 760);
}

// Frame by frame from the start values: the third a frame samples is the one
// that the previous frame's start-up step left current.
TEST_F(letters, StartupSequence) {
    struct row {
        int sampled;  // slot whose third the frame samples, -1 for none
        int tCount, initCount;
        bool startup;
    };
    const row frames[] = {
        {-1, 2, 0, true}, {2, 1, 0, true}, {1, 0, 0, true}, {0, 2, 1, true}, {2, 1, 1, true},
        {1, 0, 1, true},  {0, 2, 2, true}, {2, 1, 2, true}, {1, 0, 2, true}, {0, 2, 3, true},
        {2, 1, 3, true},  {1, 0, 3, true}, {0, 2, 4, false}, {2, 2, 4, false}, {2, 2, 4, false},
    };
    gl.screenWidth = 1024, gl.screenHeight = 768;
    init();
    // Three marked blades, one in each third.
    const int marked[3] = {0, 1, 2};
    const int xs[3] = {100, 500, 900};
    for (int i = 0; i < 3; ++i) randomX[marked[i]] = xs[i], rows[marked[i]] = 300;
    fillSlots();  // no picture files here: every load fails and keeps these
    gl_stand_in::install(nullptr);
    for (std::size_t f = 0; f < std::size(frames); ++f) {
        for (int m : marked) pixel[m] = 0;
        displayFunc();
        SCOPED_TRACE("frame " + std::to_string(f + 1));
        for (int s = 0; s < 3; ++s) EXPECT_EQ(pixel[marked[s]], s == frames[f].sampled ? 10 * (s + 1) - 1 : 0);
        EXPECT_EQ(tCount, frames[f].tCount);
        EXPECT_EQ(initCount, frames[f].initCount);
        EXPECT_EQ(startup, frames[f].startup);
    }
}

// A key during the sequence moves tCount; the countdown goes on from there
// and the sequence still ends when initCount reaches 4.
TEST_F(letters, KeyDuringStartup) {
    startupStep();  // tCount 2
    keyboardFunc('q', 0, 0);  // 0
    EXPECT_EQ(tCount, 0);
    startupStep();  // -1: initCount 1, tCount 2
    EXPECT_EQ(tCount, 2);
    EXPECT_EQ(initCount, 1);
    int steps = 0;
    while (startup && steps < 100) {
        startupStep();
        ++steps;
    }
    EXPECT_EQ(steps, 9);
    EXPECT_EQ(initCount, 4);
    EXPECT_EQ(tCount, 2);
}

// --- loading real picture files -------------------------------------------------

namespace {

// A scratch folder made the working directory, holding 2 x 2 pictures of a
// constant value per letter.
class letter_files : public letters {
protected:
    test_support::scratch_dir dir;
    std::filesystem::path previous;

    void SetUp() override {
        letters::SetUp();
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
    }
    void TearDown() override {
        std::filesystem::current_path(previous);
        letters::TearDown();
    }

    static void picture(char letter, int value) {
        image_basic p(2, 2, 1);
        for (int& v : p.pixels) v = value;
        test_support::captured_streams quiet;
        ASSERT_EQ(p.file_write_tiff(std::string(1, letter) + ".tiff"), 0);
    }
    // The value each slot holds, 0 for an empty slot.
    static std::vector<int> slots() {
        std::vector<int> v;
        for (const auto& s : textImage) v.push_back(s.get(0, 0));
        return v;
    }
    static std::string loaded(char letter) {
        return "[image_basic::file_read_tiff] " + std::string(1, letter) +
               ".tiff(little endian)...\n2*2 grayscale 8bpp\n";
    }
};

}  // namespace

// c is read once into slot 2, b and a four times each into slots 1 and 0.
TEST_F(letter_files, StartupReadsCBA) {
    picture('a', 1), picture('b', 2), picture('c', 3);
    const std::vector<std::vector<int>> after = {
        {0, 0, 3}, {0, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3},
        {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3},
    };
    test_support::captured_streams streams;
    for (std::size_t step = 0; step < after.size(); ++step) {
        for (auto& s : textImage) {
            if (!s.empty()) s.set(0, 1, 99);  // marks a picture that is not read again
        }
        startupStep();
        EXPECT_EQ(slots(), after[step]) << "step " << step + 1;
    }
    EXPECT_FALSE(startup);
    std::string expected = loaded('c');
    for (int pass = 0; pass < 4; ++pass) expected += loaded('b') + loaded('a');
    EXPECT_EQ(streams.out(), expected);
    EXPECT_EQ(streams.err(), "");
}

// Started outside the letters' folder: the reader's line for every load, and
// one line more, after the first, that says where to start the meadow. Keys
// add no such line.
TEST_F(letter_files, StartupOutsideTheLettersFolder) {
    test_support::captured_streams streams;
    while (startup) startupStep();
    keyboardFunc('q', 0, 0);
    auto opening = [](char c) { return "[image_basic::file_read_tiff] Error opening " + std::string(1, c) + ".tiff\n"; };
    std::string expected = opening('c') + "[verdanta] No c.tiff in " + std::filesystem::current_path().string() +
                           ": start the meadow in the folder of its letter pictures (a.tiff to z.tiff and A.tiff)\n";
    for (int pass = 0; pass < 4; ++pass) expected += opening('b') + opening('a');
    expected += opening('q');
    EXPECT_EQ(streams.err(), expected);
    EXPECT_EQ(streams.out(), "");
}

// Keys load into the next slot in turn; only a to z and A name pictures.
TEST_F(letter_files, KeysLoadIntoTheNextSlot) {
    for (char c : std::string("xyzAB")) picture(c, c);
    struct row {
        unsigned char key;
        std::vector<int> slots;
        std::string out;
    };
    const row presses[] = {
        {'x', {'x', 0, 0}, loaded('x')},
        {'y', {'x', 'y', 0}, loaded('y')},
        {'z', {'x', 'y', 'z'}, loaded('z')},
        {'A', {'A', 'y', 'z'}, loaded('A')},
        {'B', {'A', 'y', 'z'}, ""},  // B.tiff exists but B names no picture
        {'x', {'A', 'y', 'x'}, loaded('x')},
        {'x', {'x', 'y', 'x'}, loaded('x')},
        {'x', {'x', 'x', 'x'}, loaded('x')},
    };
    for (const row& p : presses) {
        test_support::captured_streams streams;
        keyboardFunc(p.key, 0, 0);
        EXPECT_EQ(slots(), p.slots) << p.key;
        EXPECT_EQ(streams.out(), p.out) << p.key;
        EXPECT_EQ(streams.err(), "") << p.key;
        EXPECT_EQ(grassKey, static_cast<char>(p.key));
        EXPECT_TRUE(bladeReset);
    }
}

// A missing or broken picture costs only its letter: the reader says why and
// the slot keeps what it had.
TEST_F(letter_files, MissingOrBrokenPicture) {
    picture('a', 7);
    test_support::write_bytes("b.tiff", {'h', 'e', 'l', 'l', 'o'});
    picture('c', 9);  // then cut inside its pixels
    test_support::bytes cut = test_support::read_bytes("c.tiff");
    cut.pop_back();
    test_support::write_bytes("c.tiff", cut);
    struct row {
        unsigned char key;
        std::string err, out = "";
    };
    const row presses[] = {
        {'q', "[image_basic::file_read_tiff] Error opening q.tiff\n"},
        {'b', "[image_basic::file_read_tiff] b.tiff is not a TIFF file\n"},
        {'A', "[image_basic::file_read_tiff] Error opening A.tiff\n"},
        {'c', "[image_basic::file_read_tiff] Error reading file.\n", "[image_basic::file_read_tiff] c.tiff(little endian)...\n"},
    };
    for (auto& s : textImage) s = image_basic(3, 3, 1), s.set(1, 1, 5);
    for (const row& p : presses) {
        test_support::captured_streams streams;
        keyboardFunc(p.key, 0, 0);
        EXPECT_EQ(streams.err(), p.err);
        EXPECT_EQ(streams.out(), p.out);
    }
    for (const auto& s : textImage) {
        EXPECT_EQ(s.width, 3u);
        EXPECT_EQ(s.get(1, 1), 5);
    }
    // With no pictures at all every sampled blade settles dark.
    for (auto& s : textImage) s = image_basic();
    gl.screenWidth = 1024, gl.screenHeight = 768;
    init();
    gl_stand_in::install(nullptr);
    for (int frame = 0; frame < 60; ++frame) displayFunc();
    for (int blade = 0; blade < 8180; blade += 97) EXPECT_NEAR(tt[blade], -0.99, 3e-3) << blade;
}

// Where the pictures come from. A working directory with any one of the 27
// keeps them coming from there, as does one without any when the meadow has
// no pictures of its own beside it (as here); --letters names a folder that
// every load then reads, with or without its final '/'. None of it prints.
TEST_F(letter_files, LetterFolder) {
    std::filesystem::create_directory("mine");
    {
        test_support::captured_streams quiet;
        image_basic p(2, 2, 1);
        for (int& v : p.pixels) v = 7;
        ASSERT_EQ(p.file_write_tiff("mine/c.tiff"), 0);
    }
    test_support::captured_streams streams;
    chooseLetterFolder("");
    EXPECT_EQ(letterFolder, "");
    picture('q', 1);
    chooseLetterFolder("");
    EXPECT_EQ(letterFolder, "");
    for (const std::string given : {"mine", "mine/"}) {
        chooseLetterFolder(given);
        EXPECT_EQ(letterFolder, "mine/") << given;
    }
    EXPECT_EQ(streams.out(), "");
    EXPECT_EQ(streams.err(), "");

    // The first start-up step reads mine/c.tiff; the missing b is told by the
    // reader's line alone: the user named the folder, so there is no hint of
    // where to start the meadow.
    startupStep();
    startupStep();
    EXPECT_EQ(slots(), (std::vector<int>{0, 0, 7}));
    EXPECT_EQ(streams.out(), "[image_basic::file_read_tiff] mine/c.tiff(little endian)...\n2*2 grayscale 8bpp\n");
    EXPECT_EQ(streams.err(), "[image_basic::file_read_tiff] Error opening mine/b.tiff\n");
}
