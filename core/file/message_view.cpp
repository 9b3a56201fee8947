// The panel's eleven slots and the scroll rules.
#include "file/message_view.h"

namespace varno {

std::int64_t BottomTop(std::size_t count) {
    return count > 10 ? static_cast<std::int64_t>(count - 10) : 0;
}

std::int64_t ScrolledUp(std::int64_t intTop) {
    return intTop - 1 < 0 ? 0 : intTop - 1;
}

std::int64_t ScrolledDown(std::int64_t intTop, std::size_t count) {
    const std::int64_t down = intTop + 1;
    // Count - 12, not Count - 11: stepping down never stops one line short of the bottom.
    if (down > static_cast<std::int64_t>(count) - 12) {
        return BottomTop(count);
    }
    return down;
}

}  // namespace varno
