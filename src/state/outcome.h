// The one return convention for everything that can fail: a value, or the
// failures that stopped it (each with its file and reason). Callers must
// look at it.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "state/failure.h"

namespace skyflat {

// The value of an Outcome that has nothing to return but success.
struct Done {};

template <class T>
class [[nodiscard]] Outcome {
 public:
  Outcome(T value) : value_(std::move(value)) {}
  Outcome(Failure failure) { failures_.push_back(std::move(failure)); }
  // At least one failure.
  Outcome(std::vector<Failure> failures) : failures_(std::move(failures)) {
    assert(!failures_.empty());
  }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return *value_;
  }
  const T& value() const& {
    assert(ok());
    return *value_;
  }
  T&& value() && {
    assert(ok());
    return std::move(*value_);
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The first failure; only when !ok().
  const Failure& failure() const {
    assert(!ok());
    return failures_.front();
  }
  const std::vector<Failure>& failures() const { return failures_; }
  // One line per failure.
  std::string text() const { return failures_text(failures_); }

 private:
  std::optional<T> value_;
  std::vector<Failure> failures_;
};

using Status = Outcome<Done>;

}  // namespace skyflat
