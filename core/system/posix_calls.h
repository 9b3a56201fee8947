// The system calls the file code goes through, in one place, so that a test can make them
// fail the way real files seldom do (an open or a read on a share that stopped answering, an
// interrupted call, a short write, a missing lock, an end of the file that cannot be asked for or
// cut back, a seek that fails, a share whose server says "stale"), or give what this machine's
// files cannot (the times of a file system with a coarse clock, a file system that says it is of
// another kind than it is).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

namespace varno {

struct PosixCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*openat)(int folder, const char* name, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buffer, size_t count);
    ssize_t (*write)(int fd, const void* buffer, size_t count);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat* info);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*ftruncate)(int fd, off_t size);
    // fcntl's byte-range lock commands, so that a test can be a kernel or a file system that
    // lacks some of them.
    int (*lock)(int fd, int command, struct flock* region);
    // Which kind of file system holds an open file: what the rules for links and layers ask.
    int (*fstatfs)(int fd, struct statfs* system);
    int (*stat)(const char* path, struct stat* info);
    int (*statx)(int folder, const char* path, int flags, unsigned mask, struct statx* info);
    ssize_t (*readlinkat)(int folder, const char* path, char* into, size_t room);
    int (*fchmod)(int fd, mode_t mode);
    ssize_t (*getxattr)(const char* path, const char* name, void* value, size_t size);
    // The SMB client's change notification on an open folder.
    int (*ioctl)(int fd, unsigned long request, void* argument);
    // The listings of the kernel's own folders (/proc), where a FUSE layer's program is found.
    DIR* (*opendir)(const char* path);
    dirent* (*readdir)(DIR* listing);
    int (*closedir)(DIR* listing);
};

// The calls in use; the real ones unless a test replaced them.
PosixCalls& Posix();

}  // namespace varno
