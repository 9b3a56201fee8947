#!/usr/bin/env python3
"""A folder mounted through FUSE whose message file's reads and writes wait while a flag file
exists, as a file server's data does when its link drops; opens, looks at the file and locks
still answer.

For the program under wine: wine's server makes the opens of every program itself, so a share
that stopped answering those would stop every wine window with it, ours or not. This stops only
the calls that the program's own threads make.
Usage: stalling_share.py FOLDER MOUNTPOINT FLAG
"""
import errno
import os
import sys
import time

from fusepy import FUSE, FuseOSError, Operations  # Debian's python3-fusepy names it so


class StallingShare(Operations):
    def __init__(self, root, flag):
        self.root = root
        self.flag = flag

    def _path(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def _wait_if_stalled(self, path):
        if os.path.basename(path) == "Message.txt":
            while os.path.exists(self.flag):
                time.sleep(0.05)

    def access(self, path, mode):
        if not os.access(self._path(path), mode):
            raise FuseOSError(errno.EACCES)

    def getattr(self, path, fh=None):
        st = os.lstat(self._path(path))
        keys = ("st_atime", "st_ctime", "st_gid", "st_mode", "st_mtime", "st_nlink", "st_size",
                "st_uid", "st_ino")
        attributes = {key: getattr(st, key) for key in keys}
        attributes.update(st_atime=st.st_atime_ns / 1e9, st_mtime=st.st_mtime_ns / 1e9,
                          st_ctime=st.st_ctime_ns / 1e9)
        return attributes

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def statfs(self, path):
        st = os.statvfs(self._path(path))
        keys = ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files",
                "f_flag", "f_frsize", "f_namemax")
        return {key: getattr(st, key) for key in keys}

    def chmod(self, path, mode):
        os.chmod(self._path(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self._path(path), uid, gid)

    def utimens(self, path, times=None):
        os.utime(self._path(path), times)

    def mkdir(self, path, mode):
        os.mkdir(self._path(path), mode)

    def rmdir(self, path):
        os.rmdir(self._path(path))

    def unlink(self, path):
        os.unlink(self._path(path))

    def rename(self, old, new):
        os.rename(self._path(old), self._path(new))

    def open(self, path, flags):
        return os.open(self._path(path), flags)

    def create(self, path, mode, fi=None):
        return os.open(self._path(path), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)

    def read(self, path, size, offset, fh):
        self._wait_if_stalled(path)
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        self._wait_if_stalled(path)
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        with open(self._path(path), "r+b") as f:
            f.truncate(length)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        self._wait_if_stalled(path)
        os.fsync(fh)

    def release(self, path, fh):
        os.close(fh)


if __name__ == "__main__":
    folder, mountpoint, flag = sys.argv[1:4]
    FUSE(StallingShare(folder, flag), mountpoint, foreground=True, nothreads=False)
