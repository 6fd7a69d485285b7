#pragma once
// Worker threads for the asynchronous commands. A task never waits for another: when every
// worker is busy a new one starts (up to a cap); idle workers end after a while.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orv {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t maxWorkers = 64);
  ~WorkerPool();  // waits for the queued and running tasks
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);

 private:
  void work();

  const std::size_t maxWorkers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> finished_;  // workers that ended on idleness, to be joined
  std::size_t idle_ = 0;
  std::size_t live_ = 0;
  bool stopping_ = false;
};

}  // namespace orv
