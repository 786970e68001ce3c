// The three letter-picture slots: loading on key presses and at start, and
// the per-blade sample that writes the letters into the grass.
#include <filesystem>
#include <string>

#include "letter_pictures.hpp"
#include "meadow.hpp"
#include "verdanta/diagnostics.hpp"

// Where the meadow's own pictures lie, from the program's folder.
#ifndef VERDANTA_INSTALLED_LETTERS
#define VERDANTA_INSTALLED_LETTERS "../share/verdanta/letters"
#endif
#ifndef VERDANTA_BUILT_LETTERS
#define VERDANTA_BUILT_LETTERS "../letters"
#endif

// Constructed 0, 1, 2 before main and destroyed 2, 1, 0 at exit.
image_basic textImage[3];
int tCount = 3;  // no slot is current until the first frame or key press
bool startup = true;
int initCount = 0;
// Exactly 66 key characters, with no terminating zero.
char alphabet[66] = {
    'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm',
    'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z',
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M',
    'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z',
    '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', ',',
    '.',
};
char grassKey = 'A';
float textImageWidth = letterPictureWidth;
float textImageHeight = letterPictureHeight;
bool letterHintGiven = false;
std::string letterFolder;

namespace {

// Only a to z and A name pictures: the alphabet's first keys.
constexpr int pictureKeys = static_cast<int>(letterPictureKeys.size());

std::string pictureName(char key) { return letterFolder + std::string(1, key) + ".tiff"; }

int loadLetter(int slot, char key) {
    // The reader reports its own failures; the slot then keeps what it had
    // (the reader refuses a file before it changes the image, unless the
    // disk fails or the file shrinks in the middle of the read, which leaves
    // the slot blank).
    return textImage[slot].file_read_tiff(pictureName(key));
}

// The meadow's own pictures as seen from the program: installed beside it,
// or made by the build (paths relative to the program's folder, so that a
// moved tree still finds them). Empty when neither holds a.tiff.
std::string ownLetterFolder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    for (const char* relative : {VERDANTA_INSTALLED_LETTERS, VERDANTA_BUILT_LETTERS}) {
        const fs::path folder = program.parent_path() / relative;
        if (fs::is_regular_file(folder / "a.tiff", ec)) return fs::weakly_canonical(folder, ec).string();
    }
    return {};
}

// The folder the pictures are read from, as the user knows it.
std::string readFolder() {
    std::error_code ec;
    if (letterFolder.empty()) return std::filesystem::current_path(ec).string();
    const std::filesystem::path folder = std::filesystem::absolute(letterFolder, ec).lexically_normal();
    return (folder.has_filename() ? folder : folder.parent_path()).string();  // no final '/'
}

// Started outside the letters' folder, every start-up load fails with the
// reader's line alone; one more line says what to do about it.
void hintLetterFolder(char key) {
    const std::string name = std::string(1, key) + ".tiff";
    std::error_code ec;
    if (letterHintGiven || std::filesystem::exists(pictureName(key), ec)) return;
    letterHintGiven = true;
    const std::string folder = ownLetterFolder();
    // Beside the reader's lines, through the same sink.
    const std::string text = "No " + name + " in " + readFolder() +
                             ": start the meadow in the folder of its letter pictures" +
                             (folder.empty() ? std::string(" (a.tiff to z.tiff and A.tiff)") : ", " + folder);
    verdanta::send_diagnostic({"verdanta", verdanta::diagnostic_kind::error, text});
}

}  // namespace

void chooseLetterFolder(const std::string& given) {
    namespace fs = std::filesystem;
    if (!given.empty()) {
        letterFolder = given.back() == '/' ? given : given + "/";
        letterHintGiven = true;  // the user chose the folder: the reader's lines say what it lacks
        return;
    }
    letterFolder.clear();
    std::error_code ec;
    for (int i = 0; i < pictureKeys; ++i)
        if (fs::exists(pictureName(alphabet[i]), ec)) return;  // the working directory's, as always
    const std::string own = ownLetterFolder();
    if (own.empty()) return;  // the start-up loads will say where to go
    verdanta::send_diagnostic({"verdanta", verdanta::diagnostic_kind::note,
                               "No letter pictures in " + readFolder() + ": reading them from " + own});
    letterFolder = own + "/";
}

void letterSample(float rootX, float rootY, int blade) {
    if (windowW <= 0 || windowH <= 0) return;  // no window to map a picture onto
    const double x = rootX;
    int slot;
    switch (tCount) {
        case 0: slot = x < windowW * 0.333 ? 0 : -1; break;
        case 1: slot = windowW * 0.333 <= x && x < windowW * 0.666 ? 1 : -1; break;
        case 2: slot = x >= windowW * 0.666 ? 2 : -1; break;
        default: slot = -1;
    }
    if (slot < 0) return;
    // Picture row 0 meets the bottom edge: rows are not flipped.
    const int col = truncateToInt((textImageWidth / windowW) * rootX);
    const int row = truncateToInt((textImageHeight / windowH) * rootY);
    pixel[blade] = static_cast<float>(textImage[slot].get(col, row)) - 1;
}

void keyboardFunc(unsigned char key, int, int) {
    bladeReset = true;
    tCount = tCount + 1 < 3 ? tCount + 1 : 0;
    grassKey = static_cast<char>(key);
    for (int i = 0; i < pictureKeys; ++i) {
        if (grassKey == alphabet[i]) {
            loadLetter(tCount, alphabet[i]);
            break;
        }
    }
}

void startupStep() {
    tCount = tCount - 1;
    if (tCount >= 0 && loadLetter(tCount, alphabet[tCount]) != 0) hintLetterFolder(alphabet[tCount]);
    if (tCount < 0) {
        initCount = initCount + 1;
        tCount = 2;
    }
    if (initCount >= 4) startup = false;
}
