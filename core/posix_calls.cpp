// The real system calls behind the file code.
#include "posix_calls.h"

#include <unistd.h>

namespace varno {

PosixCalls& Posix() {
    static PosixCalls calls{::read, ::write, ::fsync, ::close};
    return calls;
}

}  // namespace varno
