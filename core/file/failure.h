// One failure as a value: what was being done (finding the program's folder, making its window,
// or a step of a read or a post of the message file), what went wrong, and the system's own
// code; and the sentence in Russian that the user reads for it.
#pragma once

#include <string>

namespace varno {

// What was being done.
enum class Operation {
    Locate,        // finding the folder that holds the program and its message file
    OpenToRead,    // opening the file for a read, and making sure it is a regular file
    Read,          // reading it, and holding its lines
    OpenToAppend,  // opening the file for a post, making a missing one
    Lock,          // taking the lock that keeps two posts from mixing
    Write,         // writing the block
    Sync,          // making the block durable
    Close,         // closing, which a network share may be the first to fail at
    OpenWindow,    // making the program's window, before the file is looked at (Windows)
};

// What went wrong.
enum class FailureKind {
    System,          // the system refused, and `code` says why
    Unknown,         // the system could not tell where the program lies
    NotRegular,      // something else than a regular file stands at the path: a folder, a FIFO...
    Empty,           // the file holds zero bytes
    TooLarge,        // larger than kLargestReadableFile (file_io.h)
    NoMemory,        // its lines did not fit in memory
    Busy,            // other copies held the lock, one after another, for longer than a post waits
    HeldStill,       // one copy held the lock past a post's patience and moved the file not at
                     // all meanwhile: it may have lost its connection, and the server still
                     // holds its lock for it
    LocksStayLocal,  // the share is mounted through a program whose locks never reach the server
    CopyStaysLocal,  // an overlay mount would keep the post in a copy of the file on this machine
    UntrustedLink,   // a link at the file's name that someone else who may write the folder made
    Utf16,           // the file begins with UTF-16's byte-order mark (encoding_mark.h)
    Utf8,            // the file begins with UTF-8's byte-order mark, and is UTF-8 throughout
    Closing,         // the program was ending, and no write may begin then
};

struct Failure {
    Operation operation;
    FailureKind kind;
    int code = 0;  // errno, or GetLastError() on Windows; 0 where the kind says it all

    bool operator==(const Failure&) const = default;
};

// The failure in plain Russian, naming the file at `path` and the system's reason.
std::string Report(const Failure& failure, const std::string& path);
// The same for a post whose block was sent but not confirmed when `failure` came: whether it is
// in the file is asked again until the file answers.
std::string ReportNotKnownYet(const Failure& failure, const std::string& path);

// Why the system refused, as a kind of our own: each system maps its codes onto these
// (file_io_posix.cpp, file_io_windows.cpp), and each kind has one sentence, in failure.cpp,
// so that a reason reads the same on both systems.
enum class Reason {
    Other,  // a code we have no words of our own for
    NotFound,
    FolderNotFound,
    AccessDenied,
    FolderInPlace,
    PathThroughAFile,
    NotRegular,
    DiskFull,
    QuotaExceeded,
    FileTooLarge,
    InputOutput,
    ReadOnly,
    NoMemory,
    PathTooLong,
    BadName,
    TooManyLinks,
    TooManyOpenFiles,
    ShareNotFound,
    ShareGone,
    NoLocks,
    FileBusy,
    NotShared,
    LockedByAnother,
    NotSupported,
    NotReady,
};

// The kind of the system's `code`; each system has its own table.
Reason ReasonOf(int code);
// The system's own message for `code`, for a code of no kind of ours; may be empty.
std::string SystemMessage(int code);

// The system's reason for `code`, in Russian.
std::string SystemReason(int code);

}  // namespace varno
