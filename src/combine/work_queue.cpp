/*
 * Runs task(i) for items 0..count-1 on worker threads that each take the next index under one
 * mutex. Each finished item is marked in done_ and counted in finished_, and changed_ then wakes
 * the waiting caller. The first exception a task throws is kept, and from then on workers take no
 * new items; wait_for and wait_for_more rethrow it. The destructor sets stopping_ and joins the
 * jthreads by clearing them.
 */
#include "combine/work_queue.h"

#include <algorithm>

namespace skyflat {

int worker_count() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, 8u));
}

WorkQueue::WorkQueue(int count, int threads, std::function<void(int)> task)
    : count_(count), task_(std::move(task)), done_(static_cast<std::size_t>(count), 0) {
  // At least one worker even when count is 0; that worker returns at once, because next_ >=
  // count_.
  const int n = std::max(1, std::min(threads, count));
  threads_.reserve(static_cast<std::size_t>(n));
  for (int t = 0; t < n; ++t) threads_.emplace_back([this] { work(); });
}

WorkQueue::~WorkQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  threads_.clear();  // joins
}

void WorkQueue::work() {
  for (;;) {
    int i;
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || next_ >= count_ || error_) return;
      i = next_++;
    }
    std::exception_ptr error;
    try {
      task_(i);
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      done_[static_cast<std::size_t>(i)] = 1;
      ++finished_;
      if (error && !error_) error_ = error;
    }
    changed_.notify_all();
  }
}

void WorkQueue::rethrow_locked() {
  if (error_) std::rethrow_exception(error_);
}

void WorkQueue::wait_for(int i) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return done_[static_cast<std::size_t>(i)] != 0 || error_; });
  rethrow_locked();
}

int WorkQueue::wait_for_more(int seen) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return finished_ > seen || finished_ >= count_ || error_; });
  rethrow_locked();
  return finished_;
}

}  // namespace skyflat
