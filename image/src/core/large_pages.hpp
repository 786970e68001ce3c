// Zeroed scratch memory for big, short-lived buffers.
//
// Memory that an operation allocates afresh on every call is paid for in
// page faults: on some systems faulting in fresh small pages costs more than
// all the work done on them. A large_block of 2 MiB or more is therefore
// mapped on its own and advised to use transparent huge pages, which are
// faulted in 512 small pages at a time; smaller blocks come from calloc.
// Either way the memory starts zeroed, and huge pages are only advice: where
// the system has none, the block works the same with small pages.
#pragma once

#include <cstddef>

namespace verdanta::detail {

class large_block {
public:
    // Blocks of at least this many bytes are mapped and advised huge pages.
    static constexpr std::size_t huge_page = std::size_t{1} << 21;

    // An empty block: data() is null, size() 0.
    large_block() noexcept = default;
    // A zeroed block of `bytes` bytes (at least one byte is reserved, so
    // data() is never null). Throws std::bad_alloc when the memory cannot be
    // had.
    explicit large_block(std::size_t bytes);
    // A zeroed block of `count` elements of `element` bytes each. Throws
    // std::bad_alloc when the product does not fit in std::size_t.
    large_block(std::size_t count, std::size_t element);

    // What a block's bytes hold when it is made.
    enum class start { zeroed, unspecified };
    // A block of `bytes` bytes for storage that is written before it is read
    // (pixel storage): small blocks come from malloc, without clearing, and
    // a mapped block is not rounded up to whole huge pages, so that it stays
    // resident only as far as it is used (its last part, short of a huge
    // page, takes small pages). start::zeroed gives the same with the bytes
    // cleared. Throws std::bad_alloc when the memory cannot be had.
    large_block(std::size_t bytes, start contents);

    // Hands the memory over to a holder outside this class (pixel storage,
    // whose public header cannot name this one), leaving the block empty;
    // attach() makes a block of it again, which then releases it.
    struct raw {
        void* p;
        std::size_t bytes, reserved;
    };
    raw detach() noexcept;
    static large_block attach(raw memory) noexcept;
    ~large_block();

    large_block(large_block&& other) noexcept;
    large_block& operator=(large_block&& other) noexcept;
    large_block(const large_block&) = delete;
    large_block& operator=(const large_block&) = delete;

    // The first byte, aligned for any fundamental type (huge-page aligned
    // when mapped); null only for an empty block.
    void* data() noexcept { return p_; }
    const void* data() const noexcept { return p_; }
    // The bytes asked for (the reservation may be larger).
    std::size_t size() const noexcept { return bytes_; }
    // Whether the block was mapped with huge-page advice rather than taken
    // from calloc.
    bool mapped() const noexcept { return reserved_ != 0; }

    // The block as an array of T; T must be trivially constructible, since
    // no constructor is run on the zeroed bytes.
    template <class T>
    T* as() noexcept { return static_cast<T*>(p_); }
    template <class T>
    const T* as() const noexcept { return static_cast<const T*>(p_); }

private:
    void release() noexcept;
    void map(std::size_t length);

    void* p_ = nullptr;
    std::size_t bytes_ = 0;
    std::size_t reserved_ = 0;  // the mapped length; 0 for calloc memory
};

// Scratch blocks that a call takes and gives back before it returns (the
// bit planes and marks of a scan). Mapping such a block afresh on every call
// costs its page faults, the kernel's clearing and, when it is unmapped, a
// flush of every core's address cache: on a virtual machine these came to
// several milliseconds for some megabytes. A block given back is kept for
// the next take instead, up to 4 blocks and 64 MiB in all (beyond that it is
// released); blocks under 2 MiB are not kept, malloc serves them well.
// Safe to call from any thread.
//
// A block of at least `bytes` bytes (size() may be more), whose first
// `bytes` bytes are zeroed when `contents` is start::zeroed. Throws std::bad_alloc when the memory cannot
// be had.
large_block take_scratch(std::size_t bytes, large_block::start contents);
// Gives `block` back for a later take_scratch; leaves it empty.
void give_back_scratch(large_block& block) noexcept;

}  // namespace verdanta::detail
