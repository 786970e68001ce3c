// Renders the meadow's letter pictures (app/letter_pictures.hpp): for each of
// its keys, a to z and A, an 8-bit grey picture of the meadow's size on black
// with the glyph drawn once in each third (the meadow samples a picture only
// in the third of its slot, and a picture can land in any slot), written as
// <letter>.tiff.
//   make_letters <font file> <output folder>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <string>

#include "letter_pictures.hpp"
#include "verdanta/image_basic.hpp"

namespace {

constexpr int pictureWidth = letterPictureWidth, pictureHeight = letterPictureHeight;
// The glyph's box within a third: 341 columns wide, with a margin.
constexpr int boxWidth = 300, boxHeight = 640;
constexpr int startSize = 480;  // pixels per em across, lowered for glyphs that would not fit
// Glyphs are drawn tall: blades stand upright and lean, so vertical strokes
// and counters read best in the grass when they are long.
constexpr double stretch = 1.6;

bool renderGlyph(FT_Face face, char letter, int size) {
    return FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(size), static_cast<FT_UInt>(size * stretch)) == 0 &&
           FT_Load_Char(face, static_cast<unsigned char>(letter), FT_LOAD_RENDER) == 0 &&
           face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
}

// Draws the rendered glyph centred at picture column cx, row cy. Bitmap rows
// run downward and picture rows upward (row 0 is the bottom).
void stamp(image_basic& picture, const FT_Bitmap& bitmap, int cx, int cy) {
    const int w = static_cast<int>(bitmap.width), h = static_cast<int>(bitmap.rows);
    const int left = cx - w / 2, top = cy + h / 2;
    for (int by = 0; by < h; ++by) {
        const unsigned char* line = bitmap.buffer + static_cast<long>(by) * bitmap.pitch;
        for (int bx = 0; bx < w; ++bx) picture.set(left + bx, top - by, line[bx]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_letters <font file> <output folder>\n");
        return 2;
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0) {
        std::fprintf(stderr, "make_letters: FreeType did not start\n");
        return 1;
    }
    if (FT_New_Face(library, argv[1], 0, &face) != 0) {
        std::fprintf(stderr, "make_letters: cannot read the font %s\n", argv[1]);
        return 1;
    }

    int status = 0;
    for (char letter : letterPictureKeys) {
        int size = startSize;
        bool ok = renderGlyph(face, letter, size);
        if (ok) {
            const FT_Bitmap& b = face->glyph->bitmap;
            const double fit = std::min(static_cast<double>(boxWidth) / std::max(1u, b.width),
                                        static_cast<double>(boxHeight) / std::max(1u, b.rows));
            if (fit < 1) {
                size = static_cast<int>(size * fit);
                ok = renderGlyph(face, letter, size);
            }
        }
        if (!ok || face->glyph->bitmap.width > boxWidth || face->glyph->bitmap.rows > boxHeight) {
            std::fprintf(stderr, "make_letters: cannot render %c\n", letter);
            status = 1;
            continue;
        }
        image_basic picture(pictureWidth, pictureHeight, 1);
        for (int third = 0; third < 3; ++third)
            stamp(picture, face->glyph->bitmap, pictureWidth * (2 * third + 1) / 6, pictureHeight / 2);
        const std::string file = std::string(argv[2]) + "/" + letter + ".tiff";
        if (picture.file_write_tiff(file) != 0) status = 1;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return status;
}
