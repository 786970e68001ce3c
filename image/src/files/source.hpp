// Where a reader takes its bytes from: a file opened by name, bytes in
// memory, or a caller's std::istream. Readers address bytes by their offset
// from the start of the picture, whichever the source.
//
// A source of known length (a regular file, a span, a stream that can seek)
// answers "does it reach offset n" from its length. A source of unknown
// length (a pipe, a stream that cannot seek) reads forward in bands of at
// most chunk_bytes into a spool of its own and answers by reading; a stream
// that ends early costs only the bytes that it held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace verdanta::detail {

class byte_source {
public:
    virtual ~byte_source();
    byte_source(const byte_source&) = delete;
    byte_source& operator=(const byte_source&) = delete;

    // False when the file or stream could not be opened; nothing is read then.
    bool is_open() const { return open_; }
    // False once a read has come short; every later read then fails too, so
    // one test after a sequence of reads covers them all.
    bool ok() const { return !failed_; }
    void fail() { failed_ = true; }
    // True when a read failed for another reason than the source's end: the
    // system refused it (a directory, a device error) or a stream went bad.
    bool broken() const { return broken_; }
    // The errno of the system call that failed to open or read the source;
    // 0 when none failed, or the source (a stream) does not tell.
    int error_number() const { return errno_; }
    // Whether the bytes come in order from a stream that cannot seek: every
    // byte looked at is then taken from it, so a reader that must not go
    // past the picture looks no further ahead than it needs.
    bool streamed() const { return spooled_; }

    // Copies the n bytes at offset `at` into out. When fewer are there, copies
    // those that are, fails the source and returns false.
    bool read_at(std::uint64_t at, unsigned char* out, std::size_t n);
    // Copies up to n bytes at `at` into out and returns how many there were:
    // fewer only where the source ends. Does not fail the source.
    std::size_t read_some(std::uint64_t at, unsigned char* out, std::size_t n);
    // Whether the source holds every byte before offset `end`. A source of
    // unknown length reads up to there (not past it) to find out.
    bool reaches(std::uint64_t end);
    // The n bytes at `at` where the source already holds them in memory, to
    // be read without a copy; null otherwise (then read_at copies them).
    const unsigned char* view(std::uint64_t at, std::size_t n);
    // How many bytes from `at` on the source holds in one piece of its own
    // memory, for view(); 0 when it holds none there (a file read at offsets).
    std::size_t contiguous(std::uint64_t at);
    // No byte before `at` is read again: a spool gives their memory back.
    void forget_before(std::uint64_t at);
    // After a successful read: leaves a caller's stream right after the
    // picture, at offset `end` (or at the stream's end, if that comes first).
    // A stream that cannot seek is read up to there, the bytes dropped; one
    // that can is placed there. Files and memory have no position to leave.
    void leave_at(std::uint64_t end);

protected:
    byte_source() = default;
    void opened(bool open, int error_number = 0) {
        open_ = open;
        if (!open) errno_ = error_number;
    }
    // A read failed other than at the source's end.
    void broke(int error_number) {
        broken_ = true;
        errno_ = error_number;
    }

    // A source of known length: its bytes, and a copy of them.
    virtual std::uint64_t length() = 0;
    virtual bool copy(std::uint64_t at, unsigned char* out, std::size_t n) = 0;
    virtual const unsigned char* peek(std::uint64_t, std::size_t) { return nullptr; }
    // Places a stream of known length at `at` (at most its length).
    virtual void place(std::uint64_t) {}

    // A source of unknown length gives its bytes in order: up to n of them,
    // 0 at its end or on an error.
    void spool_from_here() { spooled_ = true; }
    virtual std::size_t pull(unsigned char* out, std::size_t n);

private:
    bool fill_spool(std::uint64_t end);
    bool spool_copy(std::uint64_t at, unsigned char* out, std::size_t n);

    bool open_ = true;
    bool failed_ = false;
    bool broken_ = false;
    int errno_ = 0;
    bool spooled_ = false;
    bool spool_ended_ = false;
    // The spool: band i holds bytes [i * chunk_bytes, (i + 1) * chunk_bytes);
    // bands before the first that may still be read are given back.
    struct band;
    std::vector<std::unique_ptr<band>> bands_;
    std::uint64_t spool_end_ = 0;
};

// The bytes of a file, opened once by name. A regular file is read with
// unbuffered reads at offsets; anything else (a pipe, a terminal) is spooled.
std::unique_ptr<byte_source> file_source(const std::string& path);
// Bytes in memory that outlive the source.
std::unique_ptr<byte_source> memory_source(std::span<const unsigned char> bytes);
// A stream from its current position on. A stream that cannot seek is
// spooled; one that is not good to begin with counts as not opened.
std::unique_ptr<byte_source> stream_source(std::istream& in);

}  // namespace verdanta::detail
