/*
 * Runs queued tasks on threads that start on demand and end after idling. Submitters and workers
 * share the queue and counters under one mutex, which a worker releases while its task runs. On
 * shutdown the workers empty the queue before they leave.
 */
#include "lib/worker_pool.h"

#include <algorithm>
#include <chrono>

namespace orv {
namespace {
constexpr auto kIdleEnd = std::chrono::seconds(30);
}

WorkerPool::WorkerPool(std::size_t maxWorkers) : maxWorkers_(std::max<std::size_t>(1, maxWorkers)) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  // Join workers that ended on idleness, so their handles do not pile up.
  for (std::thread::id id : finished_) {
    auto it = std::find_if(threads_.begin(), threads_.end(), [id](const std::thread& t) { return t.get_id() == id; });
    if (it != threads_.end()) {
      // The worker listed its id as its last act under the mutex, so joining it while holding that
      // mutex cannot deadlock.
      it->join();
      threads_.erase(it);
    }
  }
  finished_.clear();
  // An idle worker may already be meant for an earlier task, so idle workers are compared with the
  // queue length: one idle and two queued starts another thread.
  if (idle_ >= tasks_.size() || live_ >= maxWorkers_) {
    wake_.notify_one();
    return;
  }
  ++live_;
  threads_.emplace_back([this] { work(); });
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!tasks_.empty()) {
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    const bool woke = wake_.wait_for(lock, kIdleEnd, [this] { return stopping_ || !tasks_.empty(); });
    --idle_;
    if (!woke) break;
  }
  --live_;
  if (!stopping_) finished_.push_back(std::this_thread::get_id());
}

}  // namespace orv
