#include <verdanta/image_basic.hpp>

int main() {
    image_basic im(4, 3, 1);
    im.set(3, 2, 7);
    rect_range r(-5, 20, 1, 1);
    return im.get(3, 2) == 7 && im.clip_rect(r) == 0 && r.x2 == 3 ? 0 : 1;
}
