// Someone else's program on the image library: a picture written and read
// back through a file, its regions numbered, and the public pixel ceiling.
#include <verdanta/image_basic.hpp>
#include <verdanta/limits.hpp>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    const std::string file = argc > 1 ? argv[1] : "consumer.tiff";
    image_basic im(4, 3, 1);
    im.set(3, 2, 7);
    rect_range r(-5, 20, 1, 1);
    image_basic back;
    const bool ok = im.get(3, 2) == 7 && im.clip_rect(r) == 0 && r.x2 == 3 && im.file_write_tiff(file) == 0 &&
                    back.file_read_tiff(file) == 0 && back.pixels == im.pixels &&
                    verdanta::pixel_count_allowed(32768, 32768) && !verdanta::pixel_count_allowed(32768, 32769);
    std::remove(file.c_str());
    // Pixels (3, 2) and (0, 0) apart; the output comes in uncleared.
    im.set(0, 0, 9);
    image_basic labels(4, 3, 1);
    labels.pixels[5] = 7;
    const bool regions = labels.connected_components(im, rect_range(0, 3, 0, 2), 1, 8) == 2 &&
                         labels.get(0, 0) == 1 && labels.get(3, 2) == 2 && labels.get(1, 1) == 0;
    std::cout << (ok && regions ? "consumer: ok" : "consumer: FAILED") << std::endl;
    return ok && regions ? 0 : 1;
}
