// Whether a mount is Linux's SMB client, cifs, told by the magic number it gives its super
// block: 0xFF534D42 for SMB1 mounts, and 0xFE534D42 for SMB2 and later in newer kernels.
// linux/magic.h has neither.
#pragma once

namespace varno {

constexpr bool IsCifsClient(long type) {
    return type == 0xFF534D42 || type == 0xFE534D42;
}

}  // namespace varno
