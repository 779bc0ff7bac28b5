// A run's progress on a terminal: one line on stderr, redrawn in place, when
// stderr is a terminal; nothing otherwise.
#pragma once

#include <string>
#include <vector>

#include "combine/progress.h"

namespace skyflat {

class TerminalProgress {
 public:
  // `entries` names the frames of the run, in list order.
  TerminalProgress(bool show, std::vector<std::string> entries);
  ~TerminalProgress();
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  void operator()(const Progress& progress);
  // Clears the line, so that a message can follow on a line of its own.
  void clear();

 private:
  void draw(const std::string& text);

  bool show_;
  std::vector<std::string> entries_;
  bool line_shown_ = false;
};

// The line for `progress`: "reading 3/250 NAME", "pedestal processing",
// "scaling 3/250", "combining [####      ]  40 %".
std::string terminal_progress_line(const Progress& progress, const std::vector<std::string>& entries);

}  // namespace skyflat
