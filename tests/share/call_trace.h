// The probe's `--trace`: every file call of the core timed, so that the scale run can say where a
// post's time goes on each desktop (the notice, each read after it, the size each read saw) and
// on the poster (its lock, its write, its sync).
#pragma once

#include <string>

namespace varno::trace {

// Puts timed calls in the place of the core's own (posix_calls.h). A call is counted for
// desktop K where the path it opened, or the folder it opened in, has "/dK/" after `root`, for
// desktop 0 otherwise.
void Start(const std::string& root);

// Desktop K's calls that began at or after `fromNs` (CLOCK_REALTIME), one line each:
// "call K KIND START_NS END_NS VALUE", KIND one of open, folder (an open of a folder alone), stat
// (VALUE the size seen), read (the bytes), seek (the offset), lock, write, sync, close; VALUE is
// -errno where it failed.
void Print(int desktop, long long fromNs);

}  // namespace varno::trace
