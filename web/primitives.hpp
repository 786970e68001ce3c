// GL 1's primitives as WebGL 2 draws them: which WebGL primitive a glBegin
// mode becomes, and the vertex indices of one glBegin/glEnd primitive.
#pragma once

#include <cstdint>
#include <vector>

namespace immediate {

// glBegin modes, as desktop GL numbers them.
enum : unsigned {
    points = 0x0000,
    lines = 0x0001,
    lineLoop = 0x0002,
    lineStrip = 0x0003,
    triangles = 0x0004,
    triangleStrip = 0x0005,
    triangleFan = 0x0006,
    quads = 0x0007,
    quadStrip = 0x0008,
    polygon = 0x0009,
};

// The WebGL primitive that draws a mode: points, lines (for lines, strips
// and loops) or triangles (for the rest).
inline unsigned kindOf(unsigned mode) {
    if (mode == points) return points;
    if (mode == lines || mode == lineStrip || mode == lineLoop) return lines;
    return triangles;
}

// Appends to `out` the indices, in kindOf(mode)'s terms, of the primitive
// made of vertices first .. first + n - 1, in the order GL draws its parts.
// Incomplete parts (a lone vertex of a line, the last two of a triangle
// list) draw nothing, as in GL; so does a mode that is no primitive.
inline void emit(unsigned mode, std::uint32_t first, std::uint32_t n, std::vector<std::uint32_t>& out) {
    auto segment = [&](std::uint32_t a, std::uint32_t b) { out.push_back(first + a), out.push_back(first + b); };
    auto triangle = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        out.push_back(first + a), out.push_back(first + b), out.push_back(first + c);
    };
    switch (mode) {
        case points:
            for (std::uint32_t i = 0; i < n; ++i) out.push_back(first + i);
            break;
        case lines:
            for (std::uint32_t i = 0; i + 1 < n; i += 2) segment(i, i + 1);
            break;
        case lineStrip:
        case lineLoop:
            for (std::uint32_t i = 0; i + 1 < n; ++i) segment(i, i + 1);
            if (mode == lineLoop && n > 1) segment(n - 1, 0);  // two vertices: their segment twice, as GL
            break;
        case triangles:
            for (std::uint32_t i = 0; i + 2 < n; i += 3) triangle(i, i + 1, i + 2);
            break;
        case triangleStrip:  // every other triangle turned round, as GL does
            for (std::uint32_t i = 0; i + 2 < n; ++i) i % 2 ? triangle(i + 1, i, i + 2) : triangle(i, i + 1, i + 2);
            break;
        case quadStrip:  // quad i has vertices 2i, 2i+1, 2i+3, 2i+2 around it
            for (std::uint32_t i = 0; i + 3 < n; i += 2) triangle(i, i + 1, i + 3), triangle(i, i + 3, i + 2);
            break;
        case quads:
            for (std::uint32_t i = 0; i + 3 < n; i += 4) triangle(i, i + 1, i + 2), triangle(i, i + 2, i + 3);
            break;
        case triangleFan:
        case polygon:
            for (std::uint32_t i = 1; i + 1 < n; ++i) triangle(0, i, i + 1);
            break;
        default: break;
    }
}

}  // namespace immediate
