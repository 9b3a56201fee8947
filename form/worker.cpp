// The worker's thread and its queue of jobs.
#include "worker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace varno {

// Run and the destructor change this shared queue under its mutex and wake one detached thread,
// which takes jobs from the front and runs them unlocked, so neither caller waits for a running
// job.
struct Worker::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool ending = false;
};

void Worker::RunJobs(const std::shared_ptr<Worker::Queue>& queue) {
    std::unique_lock lock(queue->mutex);
    for (;;) {
        queue->wake.wait(lock, [&] { return queue->ending || !queue->jobs.empty(); });
        // Looked at before the jobs, so an ending queue starts nothing more.
        if (queue->ending) {
            return;
        }
        std::function<void()> job = std::move(queue->jobs.front());
        queue->jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // what it holds goes here, on this thread, and not under the lock
        lock.lock();
    }
}

Worker::Worker() : queue_(std::make_shared<Queue>()) {
    // The thread holds its own share of the queue, so the mutex it locks again after a long job
    // outlives the Worker.
    std::thread([queue = queue_] { RunJobs(queue); }).detach();
}

Worker::~Worker() {
    const std::lock_guard lock(queue_->mutex);
    queue_->ending = true;
    queue_->jobs.clear();
    queue_->wake.notify_one();
}

void Worker::Run(std::function<void()> job) {
    const std::lock_guard lock(queue_->mutex);
    queue_->jobs.push_back(std::move(job));
    queue_->wake.notify_one();
}

}  // namespace varno
