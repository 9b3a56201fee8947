// One thread beside the window's that runs the file work in the order it is asked for, so that
// no file call ever waits on the window's thread.
#pragma once

#include <functional>
#include <memory>

namespace varno {

class Worker {
public:
    Worker();
    // Never waits for the thread: a job stuck in a file call on a share that stopped answering
    // is left to finish on its own, or to end with the process, and what it uses it holds
    // itself, so nothing it touches goes away under it. Jobs not yet begun are dropped.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs `job` on the worker's thread once every job given before it has returned.
    void Run(std::function<void()> job);

private:
    struct Queue;
    static void RunJobs(const std::shared_ptr<Queue>& queue);

    std::shared_ptr<Queue> queue_;
};

}  // namespace varno
