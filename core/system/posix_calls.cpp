// The real system calls behind the ones the file code makes, until a test replaces them.
#include "system/posix_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace varno {

// Builds one table of function pointers on the first call and hands that same table to every
// caller. The variadic calls (open, openat, fcntl, ioctl) sit behind captureless lambdas, because
// their own addresses do not fit the fixed-argument pointers. Entries must keep the order of the
// struct's fields, and one left out would be null.
PosixCalls& Posix() {
    static PosixCalls calls{
        .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
        .openat = [](int folder, const char* name, int flags,
                     mode_t mode) { return ::openat(folder, name, flags, mode); },
        .read = ::read,
        .write = ::write,
        .fsync = ::fsync,
        .close = ::close,
        .fstat = ::fstat,
        .lseek = ::lseek,
        .ftruncate = ::ftruncate,
        .lock = [](int fd, int command,
                   struct flock* region) { return ::fcntl(fd, command, region); },
        .fstatfs = ::fstatfs,
        .stat = ::stat,
        .statx = ::statx,
        .readlinkat = ::readlinkat,
        .fchmod = ::fchmod,
        .getxattr = ::getxattr,
        .ioctl = [](int fd, unsigned long request,
                    void* argument) { return ::ioctl(fd, request, argument); },
        .opendir = ::opendir,
        .readdir = ::readdir,
        .closedir = ::closedir,
    };
    // A reference, not a copy: an entry assigned through it stays replaced for the whole process
    // until it is put back, and no lock guards the swap against other threads.
    return calls;
}

}  // namespace varno
