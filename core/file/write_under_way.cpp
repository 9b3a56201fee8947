// The count of writes under way, one for the whole program, as its end is.
#include "file/write_under_way.h"

#include <condition_variable>
#include <mutex>

namespace varno {
namespace {

struct Writes {
    std::mutex mutex;
    std::condition_variable ended;
    int underWay = 0;
    bool stopped = false;
};

// Never destroyed: a worker may still be in a write when the program ends past its destructors.
Writes& TheWrites() {
    static auto* writes = new Writes;
    return *writes;
}

}  // namespace

WriteUnderWay::WriteUnderWay() {
    Writes& writes = TheWrites();
    const std::lock_guard lock(writes.mutex);
    begun_ = !writes.stopped;
    if (begun_) {
        ++writes.underWay;
    }
}

WriteUnderWay::~WriteUnderWay() {
    if (!begun_) {
        return;
    }
    Writes& writes = TheWrites();
    const std::lock_guard lock(writes.mutex);
    --writes.underWay;
    writes.ended.notify_all();
}

bool StopWrites(std::chrono::steady_clock::time_point deadline) {
    Writes& writes = TheWrites();
    std::unique_lock lock(writes.mutex);
    writes.stopped = true;
    return writes.ended.wait_until(lock, deadline, [&] { return writes.underWay == 0; });
}

}  // namespace varno
