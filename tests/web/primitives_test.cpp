// The browser's GL layer draws every glBegin/glEnd primitive of a frame with
// one WebGL call per kind, so each primitive must become exactly the points,
// segments or triangles that GL would draw for it, in GL's order and facing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "primitives.hpp"

namespace {

using immediate::emit;
using immediate::kindOf;
using indices = std::vector<std::uint32_t>;

struct primitive_case {
    const char* name;
    unsigned mode;
    std::uint32_t count;
    unsigned kind;
    indices expected;  // for a primitive whose first vertex is 10
};

TEST(WebPrimitives, EachModeBecomesWhatGlDraws) {
    using namespace immediate;
    const primitive_case cases[] = {
        {"points", points, 3, points, {10, 11, 12}},
        {"lines, odd vertex dropped", lines, 5, lines, {10, 11, 12, 13}},
        {"line strip", lineStrip, 4, lines, {10, 11, 11, 12, 12, 13}},
        {"line strip of one vertex", lineStrip, 1, lines, {}},
        {"line loop closes", lineLoop, 3, lines, {10, 11, 11, 12, 12, 10}},
        {"line loop of two draws its segment both ways", lineLoop, 2, lines, {10, 11, 11, 10}},
        {"line loop of one vertex", lineLoop, 1, lines, {}},
        {"triangles, spare vertices dropped", triangles, 8, triangles, {10, 11, 12, 13, 14, 15}},
        {"triangle strip keeps facing", triangleStrip, 5, triangles, {10, 11, 12, 12, 11, 13, 12, 13, 14}},
        {"triangle fan", triangleFan, 5, triangles, {10, 11, 12, 10, 12, 13, 10, 13, 14}},
        {"polygon as a fan", polygon, 4, triangles, {10, 11, 12, 10, 12, 13}},
        {"quads", quads, 9, triangles, {10, 11, 12, 10, 12, 13, 14, 15, 16, 14, 16, 17}},
        {"quad strip", quadStrip, 6, triangles, {10, 11, 13, 10, 13, 12, 12, 13, 15, 12, 15, 14}},
        {"triangle of two vertices", triangles, 2, triangles, {}},
        {"not a primitive", 0x0100, 4, triangles, {}},
    };
    for (const primitive_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kindOf(c.mode), c.kind);
        indices out{7};  // what earlier primitives left stays
        emit(c.mode, 10, c.count, out);
        indices expected{7};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(out, expected);
    }
}

}  // namespace
