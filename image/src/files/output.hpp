// Where a writer puts its bytes: a file that it creates by name, or a
// caller's std::ostream.
#pragma once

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
            file_.open(*path_, std::ios::binary | std::ios::trunc);
            if (file_.is_open()) out_ = &file_;
        }
        return out_ && out_->good() ? out_ : nullptr;
    }

    // Sends the buffered bytes out (and closes a file of its own): a full
    // disk shows itself only then. True when every write succeeded.
    bool finish() {
        out_->flush();
        if (path_) file_.close();
        return !out_->fail();
    }

private:
    const std::string* path_ = nullptr;
    std::ostream* out_ = nullptr;
    std::ofstream file_;
};

}  // namespace verdanta::detail
