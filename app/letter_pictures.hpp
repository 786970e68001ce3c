// The meadow's letter pictures, as the meadow reads them and the build's
// letter generator (tools/letters) makes them: which keys have one, and the
// size of each. tools/letters/CMakeLists.txt reads the letters from here.
#pragma once

#include <string_view>

// <key>.tiff for each of these keys, in this order.
inline constexpr std::string_view letterPictureKeys = "abcdefghijklmnopqrstuvwxyzA";
inline constexpr int letterPictureWidth = 1024, letterPictureHeight = 760;
