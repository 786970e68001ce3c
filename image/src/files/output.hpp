// Where a writer puts its bytes: a file that it creates by name, or a
// caller's std::ostream.
#pragma once

#include <cerrno>
#include <fstream>
#include <ostream>
#include <string>

namespace verdanta::detail {

class file_output {
public:
    explicit file_output(const std::string& path) : path_(&path) {}
    explicit file_output(std::ostream& out) : out_(&out) {}

    // The stream to write to, or null when it cannot be opened (a stream
    // that is not good counts as one). A file is created or emptied only
    // now, so that a writer that refuses the picture first leaves it as it was.
    std::ostream* open() {
        if (path_) {
            errno = 0;
            file_.open(*path_, std::ios::binary | std::ios::trunc);
            if (file_.is_open())
                out_ = &file_;
            else
                errno_ = errno;
        }
        return out_ && out_->good() ? out_ : nullptr;
    }

    // Sends the buffered bytes out (and closes a file of its own): a full
    // disk shows itself only then. True when every write succeeded.
    bool finish() {
        errno = 0;
        out_->flush();
        if (path_) file_.close();
        if (out_->fail() && path_) errno_ = errno;
        return !out_->fail();
    }

    // The errno of a file that could not be opened or written; 0 when the
    // system gave none, or the output is a caller's stream.
    int error_number() const { return errno_; }

private:
    const std::string* path_ = nullptr;
    std::ostream* out_ = nullptr;
    std::ofstream file_;
    int errno_ = 0;
};

}  // namespace verdanta::detail
