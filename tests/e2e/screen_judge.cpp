// Judges screenshots of the meadow (binary PPM, as xwdtopnm writes them).
//   screen_judge meadow A.ppm          dark green ground with blades in every part
//   screen_judge still A.ppm B.ppm     little change between two frames
//   screen_judge wind A.ppm B.ppm X Y  change near (X, Y) far above change far from it
//   screen_judge letters A.ppm L.tiff M.tiff R.tiff
//                                      each third shows its picture's glyph
//   screen_judge better A.ppm THIRD P.tiff Q.tiff
//                                      the third shows P's glyph rather than Q's
// Prints its figures; exit status 0 when the judgement holds, 1 when not, 2
// on bad input.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/streams.hpp"
#include "verdanta/image_basic.hpp"

namespace {

struct picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[3 * (static_cast<std::size_t>(y) * w + x)]; }
};

picture load(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    picture p;
    in >> magic >> p.w >> p.h >> maxval;
    in.get();
    if (!in || magic != "P6" || (maxval != 255 && maxval != 65535) || p.w <= 0 || p.h <= 0 || p.w > 10000 ||
        p.h > 10000) {
        std::fprintf(stderr, "screen_judge: %s is not a binary PPM of 8 or 16 bits\n", path);
        std::exit(2);
    }
    // 16-bit samples are big-endian; their high byte is the 8-bit value.
    const std::size_t samples = 3 * static_cast<std::size_t>(p.w) * p.h, width = maxval == 255 ? 1 : 2;
    std::vector<unsigned char> raw(samples * width);
    if (!in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()))) {
        std::fprintf(stderr, "screen_judge: %s is cut short\n", path);
        std::exit(2);
    }
    p.rgb.resize(samples);
    for (std::size_t i = 0; i < samples; ++i) p.rgb[i] = raw[i * width];
    return p;
}

bool changed(const picture& a, const picture& b, int x, int y) {
    const unsigned char* p = a.at(x, y);
    const unsigned char* q = b.at(x, y);
    for (int c = 0; c < 3; ++c)
        if (std::abs(p[c] - q[c]) > 40) return true;
    return false;
}

// Every cell of an 8 x 6 grid must look like grass on dark green ground:
// green above red and blue on average, some dark ground or roots, some light
// blade tips, and nothing bright or far from green.
int meadow(const picture& p) {
    const int cols = 8, rows = 6;
    int failed = 0;
    for (int cy = 0; cy < rows; ++cy) {
        for (int cx = 0; cx < cols; ++cx) {
            double r = 0, g = 0, b = 0;
            int dark = 0, light = 0, foreign = 0, n = 0;
            for (int y = cy * p.h / rows; y < (cy + 1) * p.h / rows; ++y) {
                for (int x = cx * p.w / cols; x < (cx + 1) * p.w / cols; ++x, ++n) {
                    const unsigned char* q = p.at(x, y);
                    r += q[0], g += q[1], b += q[2];
                    if (q[1] <= 60) ++dark;
                    if (q[1] >= 100) ++light;
                    if (q[1] < q[0] || q[1] < q[2]) ++foreign;
                }
            }
            r /= n, g /= n, b /= n;
            const bool ok = g > 30 && g < 160 && r < 0.8 * g && b < 0.5 * g && dark > n / 50 && light > n / 50 &&
                            foreign < n / 100;
            if (!ok) {
                ++failed;
                std::printf("cell %d,%d: mean %.0f %.0f %.0f, dark %d, light %d, not green %d of %d\n", cx, cy, r, g,
                            b, dark, light, foreign, n);
            }
        }
    }
    std::printf("meadow: %d of %d cells fail\n", failed, cols * rows);
    return failed == 0 ? 0 : 1;
}

double changedFraction(const picture& a, const picture& b) {
    long n = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) n += changed(a, b, x, y);
    return static_cast<double>(n) / (static_cast<double>(a.w) * a.h);
}

// Blades within 80 pixels of the pointer against those more than 400 away.
int wind(const picture& a, const picture& b, int px, int py) {
    long near = 0, nearAll = 0, far = 0, farAll = 0;
    for (int y = 0; y < a.h; ++y) {
        for (int x = 0; x < a.w; ++x) {
            const double d = std::hypot(x - px, y - py);
            if (d <= 80) {
                ++nearAll;
                near += changed(a, b, x, y);
            } else if (d > 400) {
                ++farAll;
                far += changed(a, b, x, y);
            }
        }
    }
    const double nearShare = nearAll ? static_cast<double>(near) / nearAll : 0;
    const double farShare = farAll ? static_cast<double>(far) / farAll : 1;
    std::printf("wind: changed near the pointer %.4f, far from it %.4f\n", nearShare, farShare);
    return nearShare >= 0.15 && nearShare >= 5 * farShare ? 0 : 1;
}

// --- letters --------------------------------------------------------------------

// A letter picture as seen from the screen: where the glyph surely is (every
// pixel within `inner` is lit) and where it surely is not (nothing within
// `outer` is lit).
struct glyph_mask {
    image_basic inside, outside;
};

// Minimum (or maximum) over 2r + 1 pixels along (dx, dy), clamped at the edges.
image_basic box_pass(const image_basic& in, int r, bool minimum, int dx, int dy) {
    image_basic out(in.width, in.height, 1);
    const int w = static_cast<int>(in.width), h = static_cast<int>(in.height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = minimum ? 255 : 0;
            for (int d = -r; d <= r; ++d) {
                const int p = in.get(std::clamp(x + d * dx, 0, w - 1), std::clamp(y + d * dy, 0, h - 1));
                v = minimum ? std::min(v, p) : std::max(v, p);
            }
            out.set(x, y, v);
        }
    return out;
}

// Minimum (or maximum) over a (2r+1)-square.
image_basic box_filter(const image_basic& in, int r, bool minimum) {
    return box_pass(box_pass(in, r, minimum, 1, 0), r, minimum, 0, 1);
}

glyph_mask load_mask(const char* path) {
    image_basic picture;
    test_support::captured_streams progress(test_support::captured_streams::out_only);  // not ours to print
    const int read = picture.file_read_tiff(path);
    progress.restore();
    if (read != 0 || picture.width != 1024 || picture.height != 760) {
        std::fprintf(stderr, "screen_judge: %s is not a 1024 x 760 letter picture\n", path);
        std::exit(2);
    }
    return {box_filter(picture, 6, true), box_filter(picture, 20, false)};
}

// Blades stand 75 pixels below their row and reach 90 to 139 pixels up, so a
// screen pixel shows mostly blades rooted near its own height; glyph blades
// lean right, so the glyph shows shifted right of where it is rooted.
constexpr int leanShift = 12;  // screen pixels

// Mean brightness (r + g + b) of the screen pixels of one third whose blades
// are rooted inside the glyph, minus that of those rooted well outside it,
// with the glyph looked for `shift` pixels right of its roots.
double contrast(const picture& shot, const glyph_mask& m, int third, int shift) {
    const int x0 = shot.w * third / 3, x1 = shot.w * (third + 1) / 3;
    double in = 0, out = 0;
    long inCount = 0, outCount = 0;
    for (int sy = 0; sy < shot.h; ++sy) {
        const int row = static_cast<int>(760.0f / shot.h * (shot.h - 1 - sy));
        for (int sx = x0; sx < x1; ++sx) {
            const int col = static_cast<int>(1024.0f / shot.w * (sx - shift));
            const unsigned char* p = shot.at(sx, sy);
            const double v = p[0] + p[1] + p[2];
            if (m.inside.get(col, row) >= 128) {
                in += v;
                ++inCount;
            } else if (m.outside.get(col, row) == 0) {
                out += v;
                ++outCount;
            }
        }
    }
    if (inCount < 1000 || outCount < 1000) return 0;
    return in / inCount - out / outCount;
}

// Each third shows its glyph lighter than the grass around it, and leaning
// right: it matches better shifted right than shifted left.
int letters(const picture& shot, const char* const paths[3]) {
    int failed = 0;
    for (int third = 0; third < 3; ++third) {
        const glyph_mask m = load_mask(paths[third]);
        const double right = contrast(shot, m, third, leanShift), left = contrast(shot, m, third, -leanShift);
        std::printf("letters: third %d against %s: lighter by %.1f leaning right, %.1f leaning left\n", third,
                    paths[third], right, left);
        if (right < 40 || right < left + 4) ++failed;
    }
    return failed == 0 ? 0 : 1;
}

int better(const picture& shot, int third, const char* p, const char* q) {
    const double cp = contrast(shot, load_mask(p), third, leanShift);
    const double cq = contrast(shot, load_mask(q), third, leanShift);
    std::printf("better: third %d shows %s by %.1f and %s by %.1f\n", third, p, cp, q, cq);
    return cp >= 40 && cp > cq + 15 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "meadow" && argc == 3) return meadow(load(argv[2]));
    if ((what == "still" && argc == 4) || (what == "wind" && argc == 6)) {
        const picture a = load(argv[2]), b = load(argv[3]);
        if (a.w != b.w || a.h != b.h) {
            std::fprintf(stderr, "screen_judge: the pictures differ in size\n");
            return 2;
        }
        if (what == "wind") return wind(a, b, std::atoi(argv[4]), std::atoi(argv[5]));
        const double share = changedFraction(a, b);
        std::printf("still: %.4f of the pixels changed\n", share);
        return share <= 0.02 ? 0 : 1;
    }
    if (what == "letters" && argc == 6) return letters(load(argv[2]), argv + 3);
    if (what == "better" && argc == 6) return better(load(argv[2]), std::atoi(argv[3]), argv[4], argv[5]);
    std::fprintf(stderr,
                 "usage: screen_judge meadow A.ppm | still A.ppm B.ppm | wind A.ppm B.ppm X Y |\n"
                 "       letters A.ppm L.tiff M.tiff R.tiff | better A.ppm THIRD P.tiff Q.tiff\n");
    return 2;
}
