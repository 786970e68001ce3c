// Where a reader puts the picture that it reads: an image_basic, a typed
// picture, or a caller's view. A file refused at any point leaves an
// image_basic or a typed picture as it was.
//
// The readers see one thing whatever the target: rows(), a writable view of
// the picture's rows numbered as image_basic numbers them (row 0 the
// picture's bottom row), of int samples for an image_basic and of the file's
// own samples (verdanta/typed_image.hpp) otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "diag.hpp"
#include "files/sample_kernels.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/image_view.hpp"
#include "verdanta/typed_image.hpp"

namespace verdanta::detail {

// What a header declares, gathered before the target is touched.
struct picture {
    std::uint32_t width = 0, height = 0;
    int color_mode = 1;
    sample_layout layout = sample_layout::u8;
    bool readable = true;  // false: a colour mode whose samples are not read, so the pixels stay 0
    bool covered = true;   // the rows read write every pixel
    bool forward = true;   // the rows lie in ascending order in the source
    bool deep = false;     // colour of 16 bits a sample, which a typed target keeps (PNG)
};

class read_target {
public:
    explicit read_target(image_basic& im) : image_(&im) {}
    explicit read_target(typed_image& pic) : typed_(&pic) {}
    explicit read_target(const writable_image_view& view) : view_(view), caller_(true) {}

    // Whether the samples are the file's own (a typed picture or a view)
    // rather than image_basic's ints.
    bool typed() const { return image_ == nullptr; }
    // The image_basic that this target fills; null for a typed target.
    const image_basic* image() const { return image_; }

    // The sample type and channels of a typed target for picture p: 16-bit
    // for 16-bit grey and deep colour, 3 channels for colour.
    static sample_type type_of(const picture& p);
    static int channels_of(const picture& p);

    // Gets storage for p's pixels (cleared first unless p.covered). False,
    // with the target unchanged, after one line under `log`: storage that
    // cannot be had, a caller's view of another shape, or samples that a
    // typed target cannot hold.
    bool prepare(const picture& p, const diag& log);

    // The rows to write, row 0 the picture's bottom row; valid after prepare.
    const writable_image_view& rows() const { return rows_; }

    // Maps 8-bit palette indices (the samples read) through value[]: a grey
    // value each, or with `colour` a colour R | G << 8 | B << 16, which makes
    // the picture a colour one (p.color_mode 3). False after one line under
    // `log` when the target cannot take colour (a 1-channel caller's view).
    bool map_indices(const int (&value)[256], bool colour, picture& p, const diag& log);

    // The read succeeded: the image or the typed picture takes the picture.
    void commit(const picture& p);

    // The read failed after prepare(). New storage is dropped; storage
    // overwritten in place (image_basic's own) can no longer hold the old
    // picture, so the image takes the new size, cleared.
    void fail(const picture& p);

private:
    image_basic* image_ = nullptr;
    typed_image* typed_ = nullptr;
    writable_image_view view_;
    bool caller_ = false;
    bool in_place_ = false;
    verdanta::pixel_array fresh_;
    typed_image fresh_typed_;
    writable_image_view rows_;
};

}  // namespace verdanta::detail
