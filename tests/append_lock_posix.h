// The byte range our copies lock for a post, as another copy or a test takes or looks at it.
#pragma once

#include <fcntl.h>

#include "file_io.h"

namespace varno::testing {

inline struct flock AppendLockRegion(short type = F_WRLCK) {
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = static_cast<off_t>(kLockOffset);
    region.l_len = 1;
    return region;
}

}  // namespace varno::testing
