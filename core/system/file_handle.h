// An open file of the system's own kind, closed when this goes. "Not open" is one value on
// each system, whatever the call that opened it returns on a failure.
#pragma once

#include <utility>

namespace varno {

class FileHandle {
public:
#if defined(_WIN32)
    using Native = void*;  // a HANDLE; CreateFileW's INVALID_HANDLE_VALUE is taken as not open
#else
    using Native = int;  // a descriptor; -1 is not open
#endif

    FileHandle() = default;
    explicit FileHandle(Native native);
    ~FileHandle() {
        Close();
    }
    FileHandle(FileHandle&& other) noexcept : native_(std::exchange(other.native_, kNotOpen)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            Close();
            native_ = std::exchange(other.native_, kNotOpen);
        }
        return *this;
    }

    bool IsOpen() const {
        return native_ != kNotOpen;
    }
    Native Get() const {
        return native_;
    }

    // Closes through the calls a test may replace. The system's code, 0 where it went well or
    // nothing was open: a network share may report a failed write only here.
    int Close();

private:
#if defined(_WIN32)
    static constexpr Native kNotOpen = nullptr;
#else
    static constexpr Native kNotOpen = -1;
#endif
    Native native_ = kNotOpen;
};

}  // namespace varno
