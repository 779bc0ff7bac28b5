// Items 0..count-1 worked off by a few threads, handed out in increasing
// order, while the calling thread waits for them, one or several at a time.
// The calling thread keeps talking to the windows; the workers never do.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace skyflat {

// The worker threads a combination uses: one per core, at most 8.
int worker_count();

class WorkQueue {
 public:
  // Starts `threads` workers that call task(i) for every item i.
  WorkQueue(int count, int threads, std::function<void(int)> task);
  // Waits for the items still under way; those not started are dropped.
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Blocks until item i is finished. Rethrows what a task threw.
  void wait_for(int i);
  // Blocks until more than `seen` items are finished (or all are), and
  // returns how many are. Rethrows what a task threw.
  int wait_for_more(int seen);

 private:
  void work();
  void rethrow_locked();

  const int count_;
  std::function<void(int)> task_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int next_ = 0;
  int finished_ = 0;
  bool stopping_ = false;
  std::vector<char> done_;
  std::exception_ptr error_;
  std::vector<std::jthread> threads_;  // last: started after the rest exists
};

}  // namespace skyflat
