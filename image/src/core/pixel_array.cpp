// The storage of verdanta::pixel_array, had from the large-page allocator.
#include "verdanta/pixel_array.hpp"

#include <cstdint>
#include <new>

#include "core/large_pages.hpp"

namespace verdanta {

using detail::large_block;

pixel_array::storage pixel_array::obtain(size_type count, bool zeroed) {
    if (count == 0) return {nullptr, 0, 0};
    if (count > SIZE_MAX / sizeof(int)) throw std::bad_array_new_length();
    large_block block(count * sizeof(int), zeroed ? large_block::start::zeroed : large_block::start::unspecified);
    const large_block::raw raw = block.detach();
    return {static_cast<int*>(raw.p), count, raw.reserved};
}

void pixel_array::release(storage s) noexcept {
    // The block gives the memory back as it goes out of scope.
    large_block::attach({s.data, s.count * sizeof(int), s.reserved});
}

}  // namespace verdanta
