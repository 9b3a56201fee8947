// Puts back the system calls that the core's file code goes through, however a test that
// replaced some of them ends: a failed assertion returns early, and the next test must not
// meet a hook that fails its reads.
#pragma once

#if defined(_WIN32)
#include "windows_calls.h"
#else
#include "posix_calls.h"
#endif

namespace varno::testing {

class SystemCallsGuard {
public:
#if defined(_WIN32)
    using Calls = WindowsCalls;
    static Calls& InUse() {
        return Windows();
    }
#else
    using Calls = PosixCalls;
    static Calls& InUse() {
        return Posix();
    }
#endif

    SystemCallsGuard() = default;
    SystemCallsGuard(const SystemCallsGuard&) = delete;
    SystemCallsGuard& operator=(const SystemCallsGuard&) = delete;
    ~SystemCallsGuard() {
        Restore();
    }

    // The calls as they were when the guard was made, before it goes: a test that checks the
    // file afterwards reads it through them.
    void Restore() const {
        InUse() = saved_;
    }

private:
    const Calls saved_ = InUse();
};

}  // namespace varno::testing
