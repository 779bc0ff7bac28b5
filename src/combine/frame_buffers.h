// Whole frames' buffers handed from one frame to the next among the
// threads that measure them: each thread's buffer is allocated, and its
// pages brought in by the kernel, once rather than once a frame. There are
// never more buffers than threads taking them at one time; all go when the
// pool does.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace skyflat {

class FrameBuffers {
 public:
  explicit FrameBuffers(std::size_t values) : values_(values) {}

  // A buffer of `values` floats, its contents left from its last use.
  std::unique_ptr<float[]> take() {
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        auto buffer = std::move(spare_.back());
        spare_.pop_back();
        return buffer;
      }
    }
    return std::make_unique_for_overwrite<float[]>(values_);
  }

  void give_back(std::unique_ptr<float[]> buffer) {
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(buffer));
  }

 private:
  std::size_t values_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<float[]>> spare_;
};

}  // namespace skyflat
