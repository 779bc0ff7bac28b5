/*
 * Turns Progress reports into one stderr line that is redrawn in place. terminal_progress_line
 * builds the text; TerminalProgress draws it only when asked to show and stderr is a terminal. It
 * remembers whether a line is up, so that clear and the destructor erase only a line that was
 * actually drawn.
 */
#include "cli/terminal_progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <utility>

namespace skyflat {

namespace {

constexpr int bar_width = 30;

std::string count_text(const Progress& p) {
  return std::to_string(p.index + 1) + "/" + std::to_string(p.count);
}

std::string bar_text(int done, int total) {
  // The percentage rounds half up, and the bar fills in proportion: 2 done of 5 gives 40 %, which
  // fills 12 of the 30 cells.
  const int percent = static_cast<int>(std::floor(static_cast<double>(done) / total * 100 + 0.5));
  const int filled = percent * bar_width / 100;
  std::string percent_field = std::to_string(percent);
  // The percentage is right-aligned in three characters, so "40" becomes " 40".
  percent_field.insert(0, 3 - std::min<std::size_t>(3, percent_field.size()), ' ');
  return "[" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(bar_width - filled), ' ') + "] " + percent_field + " %";
}

}  // namespace

std::string terminal_progress_line(const Progress& p, const std::vector<std::string>& entries) {
  switch (p.step) {
    case Step::reading: {
      const auto k = static_cast<std::size_t>(p.index);
      // An index beyond the names list shows only the count.
      return "reading " + count_text(p) + (k < entries.size() ? " " + entries[k] : std::string());
    }
    case Step::pedestal:
      return "pedestal processing";
    case Step::pedestal_file:
      return "scaling " + count_text(p);
    case Step::combining:
      return "combining " + bar_text(p.index, p.count);
  }
  return {};
}

TerminalProgress::TerminalProgress(bool show, std::vector<std::string> entries)
    : show_(show && ::isatty(STDERR_FILENO) == 1), entries_(std::move(entries)) {}

TerminalProgress::~TerminalProgress() { clear(); }

void TerminalProgress::clear() {
  if (!line_shown_) return;
  // "\r\033[2K" returns to the start of the line and erases all of it.
  std::fputs("\r\033[2K", stderr);
  std::fflush(stderr);
  line_shown_ = false;
}

void TerminalProgress::operator()(const Progress& progress) {
  if (show_) draw(terminal_progress_line(progress, entries_));
}

void TerminalProgress::draw(const std::string& text) {
  std::fprintf(stderr, "\r\033[2Kskyflat: %s", text.c_str());
  std::fflush(stderr);
  line_shown_ = true;
}

}  // namespace skyflat
