/*
 * Gives the readers bytes at any offset of a file, a block of memory or a stream. A source of
 * known length answers straight from copy or peek. One that can only be read forward is spooled:
 * fill_spool pulls its bytes in order into bands of chunk_bytes, found by offset, and they stay
 * there until forget_before gives them back. Both read_at and view fill the spool as far as they
 * need, so they share its end and its ended flag. A caller tries view first and falls back on
 * read_at, whose failure is lasting; leave_at comes last, as it drops what it pulls.
 */
#include "files/source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <istream>
#include <new>

#include "files/limits.hpp"

namespace verdanta::detail {

// One band of the spool. Mapped on its own where the system allows, so that
// a band given back leaves the process at once rather than staying in the
// allocator's heap: a picture streamed through a pipe then costs its pixels
// and a few bands, not its bytes twice.
struct byte_source::band {
    band() {
#if defined(__linux__)
        void* p = ::mmap(nullptr, chunk_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        data = static_cast<unsigned char*>(p);
#else
        data = new unsigned char[chunk_bytes];
#endif
    }
    ~band() {
#if defined(__linux__)
        ::munmap(data, chunk_bytes);
#else
        delete[] data;
#endif
    }
    // A copy would give the same memory back twice. The spool holds bands by pointer, so its
    // vector can grow without moving the bytes that view has handed out.
    band(const band&) = delete;
    band& operator=(const band&) = delete;
    unsigned char* data;
};

// Defined here because band is complete only in this file, and destroying the spool destroys its
// bands.
byte_source::~byte_source() = default;

// For sources that are never spooled: 0 bytes reads as the end of the input.
std::size_t byte_source::pull(unsigned char*, std::size_t) { return 0; }

// Pulls until the spool reaches `end` or the input stops, and tells whether it got there. The
// bytes come in file order, so asking for a far offset also pulls everything before it.
bool byte_source::fill_spool(std::uint64_t end) {
    while (spool_end_ < end && !spool_ended_) {
        const std::size_t index = static_cast<std::size_t>(spool_end_ / chunk_bytes);
        const std::size_t within = static_cast<std::size_t>(spool_end_ % chunk_bytes);
        // A band is made only when its first byte is due.
        try {
            if (bands_.size() <= index) bands_.resize(index + 1);
            if (!bands_[index]) bands_[index] = std::make_unique<band>();
        } catch (const std::bad_alloc&) {
            spool_ended_ = true;  // what cannot be held counts as missing
            break;
        }
        // Never past `end`: what follows the picture stays in the stream.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_bytes - within, end - spool_end_));
        // May bring less than asked, as a pipe does, and the loop then asks again. With spool_end_
        // 100 bytes short of a band's end and `end` 50 bytes past it, the first pull asks for 100
        // bytes and the next for 50 at the start of the following band.
        const std::size_t got = pull(bands_[index]->data + within, want);
        if (got == 0) spool_ended_ = true;
        spool_end_ += got;
    }
    return spool_end_ >= end;
}

// Copies across band borders. The caller has made sure that the range ends at or before
// spool_end_.
bool byte_source::spool_copy(std::uint64_t at, unsigned char* out, std::size_t n) {
    while (n > 0) {
        const std::size_t index = static_cast<std::size_t>(at / chunk_bytes);
        const std::size_t within = static_cast<std::size_t>(at % chunk_bytes);
        if (index >= bands_.size() || !bands_[index]) return false;  // given back already
        const std::size_t take = std::min(n, chunk_bytes - within);
        std::memcpy(out, bands_[index]->data + within, take);
        out += take;
        at += take;
        n -= take;
    }
    return true;
}

// Returns how many bytes were there, fewer than n near the end, and does not itself count a short
// read as a failure. With 10 bytes left and n = 16 the result is 10.
std::size_t byte_source::read_some(std::uint64_t at, unsigned char* out, std::size_t n) {
    if (!open_ || n == 0) return 0;
    if (spooled_) {
        fill_spool(at + n);
        if (at >= spool_end_) return 0;
        const std::size_t there = static_cast<std::size_t>(std::min<std::uint64_t>(n, spool_end_ - at));
        return spool_copy(at, out, there) ? there : 0;
    }
    const std::uint64_t size = length();
    if (at >= size) return 0;
    const std::size_t there = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - at));
    return copy(at, out, there) ? there : 0;
}

// All n bytes or failure. After one short read each later call returns false at once, so a caller
// may test only at the end.
bool byte_source::read_at(std::uint64_t at, unsigned char* out, std::size_t n) {
    if (failed_) return false;
    if (read_some(at, out, n) < n) failed_ = true;
    return !failed_;
}

bool byte_source::reaches(std::uint64_t end) {
    if (!open_) return false;
    return spooled_ ? fill_spool(end) : end <= length();
}

// Null means only that the bytes cannot be had in one piece, for instance when they cross a band
// border; read_at may still deliver them. A pointer into the spool holds until forget_before gives
// its band back.
const unsigned char* byte_source::view(std::uint64_t at, std::size_t n) {
    if (failed_ || !open_) return nullptr;
    // Compared by subtraction, so that a huge offset or count from a header cannot wrap round.
    if (!spooled_) return at <= length() && n <= length() - at ? peek(at, n) : nullptr;
    const std::size_t index = static_cast<std::size_t>(at / chunk_bytes);
    const std::size_t within = static_cast<std::size_t>(at % chunk_bytes);
    if (n > chunk_bytes - within || !fill_spool(at + n) || !bands_[index]) return nullptr;
    return bands_[index]->data + within;
}

std::size_t byte_source::contiguous(std::uint64_t at) {
    if (failed_ || !open_) return 0;
    if (!spooled_)
        return at < length() && peek(at, 0) ? static_cast<std::size_t>(std::min<std::uint64_t>(length() - at, SIZE_MAX))
                                            : 0;
    // The distance to the band's end, whether or not those bytes have been pulled yet: 10 bytes
    // into a band it is chunk_bytes - 10. The input may still end sooner, which view or read_at
    // then finds.
    return chunk_bytes - static_cast<std::size_t>(at % chunk_bytes);
}

void byte_source::forget_before(std::uint64_t at) {
    if (!spooled_) return;
    // Only bands that lie wholly before `at` go; the one holding `at` stays. The emptied slots
    // remain in the vector, so the index of every later band is unchanged.
    const std::size_t whole = static_cast<std::size_t>(std::min<std::uint64_t>(at / chunk_bytes, bands_.size()));
    for (std::size_t i = 0; i < whole; ++i) bands_[i].reset();
}

// Leaves the input just after the picture, for whoever reads on from there.
void byte_source::leave_at(std::uint64_t end) {
    if (!open_) return;
    if (!spooled_) {
        place(std::min(end, length()));
        return;
    }
    // Bytes the spool already holds stay there; the rest is pulled and
    // dropped a piece at a time, never past `end`.
    unsigned char scrap[4096];
    while (spool_end_ < end && !spool_ended_) {
        const std::size_t got = pull(scrap, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof scrap, end - spool_end_)));
        if (got == 0) spool_ended_ = true;
        spool_end_ += got;
    }
}

namespace {

class fd_source final : public byte_source {
public:
    explicit fd_source(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        opened(fd_ >= 0, errno);
        struct stat st {};
        // Only a regular file has a size to rely on; a pipe or a device is spooled instead.
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
            length_ = static_cast<std::uint64_t>(st.st_size);
        else
            spool_from_here();
    }
    ~fd_source() override {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    std::uint64_t length() override { return length_; }

    // Straight into the caller's memory: no stream buffer in between.
    bool copy(std::uint64_t at, unsigned char* out, std::size_t n) override {
        // One pread may return less than asked, so it repeats until n bytes are in. An interrupted
        // call is simply made again.
        while (n > 0) {
            const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) broke(errno);  // the device failed
            if (got <= 0) return false;  // or the file shrank
            out += got;
            at += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

    std::size_t pull(unsigned char* out, std::size_t n) override {
        for (;;) {
            const ssize_t got = ::read(fd_, out, n);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) broke(errno);  // a directory, or a device error
            // An error ends the input just as its real end does; broke has been told of the error
            // by then.
            return got > 0 ? static_cast<std::size_t>(got) : 0;
        }
    }

    int fd_;
    std::uint64_t length_ = 0;
};

class span_source final : public byte_source {
public:
    // Keeps a view of the bytes, not a copy: the memory must outlive the source.
    explicit span_source(std::span<const unsigned char> bytes) : bytes_(bytes) {}

private:
    std::uint64_t length() override { return bytes_.size(); }
    bool copy(std::uint64_t at, unsigned char* out, std::size_t n) override {
        std::memcpy(out, bytes_.data() + at, n);
        return true;
    }
    const unsigned char* peek(std::uint64_t at, std::size_t) override { return bytes_.data() + at; }

    std::span<const unsigned char> bytes_;
};

class istream_source final : public byte_source {
public:
    explicit istream_source(std::istream& in) : in_(in) {
        opened(in.good());
        if (!in.good()) return;
        // A stream that can seek is read at offsets from where it stands now;
        // one that cannot (a pipe behind std::cin) is spooled.
        const std::istream::pos_type here = in.tellg();
        if (here != std::istream::pos_type(-1) && in.seekg(0, std::ios::end)) {
            const std::istream::pos_type end = in.tellg();
            if (end != std::istream::pos_type(-1) && end >= here) {
                base_ = here;
                length_ = static_cast<std::uint64_t>(end - here);
                // Back to the start after measuring, so that the stream stands where the caller
                // had it.
                in.seekg(here);
                return;
            }
        }
        // A failed seek leaves the stream in a failed state, in which no later read would deliver
        // anything.
        in.clear();
        spool_from_here();
    }

private:
    std::uint64_t length() override { return length_; }
    bool copy(std::uint64_t at, unsigned char* out, std::size_t n) override {
        // An earlier read that met the end leaves failbit set, and seekg would then refuse to
        // move.
        in_.clear();
        if (!in_.seekg(base_ + static_cast<std::streamoff>(at))) return false;
        in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
        if (in_.bad()) broke(0);
        return static_cast<std::size_t>(in_.gcount()) == n;
    }
    std::size_t pull(unsigned char* out, std::size_t n) override {
        in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
        if (in_.bad()) broke(0);
        // After a short read the stream's failbit is set, so the next call gets 0 bytes and the
        // spool ends.
        return static_cast<std::size_t>(in_.gcount());
    }
    void place(std::uint64_t at) override {
        in_.clear();
        in_.seekg(base_ + static_cast<std::streamoff>(at));
    }

    std::istream& in_;
    std::istream::pos_type base_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace

std::unique_ptr<byte_source> file_source(const std::string& path) { return std::make_unique<fd_source>(path); }

std::unique_ptr<byte_source> memory_source(std::span<const unsigned char> bytes) {
    return std::make_unique<span_source>(bytes);
}

std::unique_ptr<byte_source> stream_source(std::istream& in) { return std::make_unique<istream_source>(in); }

}  // namespace verdanta::detail
