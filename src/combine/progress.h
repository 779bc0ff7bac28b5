// What a long run reports while it works: plain values, which each front end
// (the progress window, the terminal bar, a test) turns into its own form.
// The sink is called on the thread that started the run, and each call is a
// point where the caller may let its window system run.
#pragma once

#include <functional>

namespace skyflat {

enum class Step {
  reading,        // frame `index` of `count` is about to be read
  pedestal,       // the level of frame `index` is added to the common level
  pedestal_file,  // frame `index`'s factor to the common level is formed
  combining,      // column `index` of `count` columns is due: index / count done
};

struct Progress {
  Step step = Step::reading;
  int index = 0;
  int count = 0;
};

using ProgressSink = std::function<void(const Progress&)>;

}  // namespace skyflat
