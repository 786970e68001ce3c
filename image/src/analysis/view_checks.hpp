// The checks that analyses on views make of what they are given, each
// written once, with the line that refuses it.
#pragma once

#include <climits>
#include <cstdint>

#include "diag.hpp"
#include "verdanta/image_view.hpp"

namespace verdanta::detail {

// Whether `source` can be thresholded: one channel, at most INT_MAX columns
// and rows. Writes an invalid_argument line on `say` when not.
inline bool grey_source(const diag& say, const image_view& source) {
    if (source.channels() != 1) {
        say.error(diagnostic_code::invalid_argument,
                  "a colour view cannot be thresholded: pass one channel or a grey picture");
        return false;
    }
    if (source.width() > INT_MAX || source.height() > INT_MAX) {
        say.error(diagnostic_code::invalid_argument, "a view of ", source.width(), " x ", source.height(),
                  " pixels is beyond 2^31 - 1 columns or rows");
        return false;
    }
    return true;
}

// Whether `labels` can take the labels (or marks: `what`) of `source`: one
// channel of int samples, aligned to them, of the source's size. Writes an
// invalid_argument line on `say` when not.
inline bool label_target(const diag& say, const image_view& source, const writable_image_view& labels,
                         const char* what = "labels") {
    const bool aligned = reinterpret_cast<std::uintptr_t>(labels.data()) % alignof(int) == 0 &&
                         labels.stride() % static_cast<std::ptrdiff_t>(sizeof(int)) == 0;
    if (labels.type() != sample_type::i32 || labels.channels() != 1 || !aligned) {
        say.error(diagnostic_code::invalid_argument, what, " go into a view of 1 channel of int samples, aligned to 4 bytes");
        return false;
    }
    if (labels.width() != source.width() || labels.height() != source.height()) {
        say.error(diagnostic_code::invalid_argument, what, " of ", labels.width(), " x ", labels.height(),
                  " for a source of ", source.width(), " x ", source.height(), ": the sizes must be equal");
        return false;
    }
    return true;
}

}  // namespace verdanta::detail
