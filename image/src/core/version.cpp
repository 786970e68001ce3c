// The version compiled into the library, which may differ from the headers
// a program was built with.
#include "verdanta/version.hpp"

namespace verdanta {

version_info version() noexcept {
    return {VERDANTA_VERSION_MAJOR, VERDANTA_VERSION_MINOR, VERDANTA_VERSION_PATCH, VERDANTA_VERSION_STRING};
}

}  // namespace verdanta
