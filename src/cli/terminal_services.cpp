/*
 * Implements WindowServices for a terminal. A message first wipes any progress line and then
 * prints on its own line. Progress texts redraw a single stderr line, but only when progress was
 * asked for and stderr is a terminal.
 */
#include "cli/terminal_services.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace skyflat {

namespace {

// The progress bar for a " 50 %" text; empty for other texts.
std::string percent_bar(const std::string& text) {
  // Only texts ending in " %" get a bar. For " 50 %", atoi skips the leading space and reads 50,
  // which fills 15 of the 30 cells.
  if (text.size() < 3 || text.compare(text.size() - 2, 2, " %") != 0) return {};
  const int percent = std::atoi(text.c_str());
  const int filled = percent * 30 / 100;
  return "[" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(30 - filled), ' ') + "] ";
}

}  // namespace

TerminalServices::TerminalServices(bool show_progress)
    : show_progress_(show_progress && ::isatty(STDERR_FILENO) == 1) {}

TerminalServices::~TerminalServices() { clear_line(); }

void TerminalServices::clear_line() {
  if (!line_shown_) return;
  std::fputs("\r\033[2K", stderr);
  std::fflush(stderr);
  line_shown_ = false;
}

void TerminalServices::message_box(const std::string& text) {
  clear_line();
  std::fprintf(stderr, "%s\n", text.c_str());
}

void TerminalServices::progress_text(const std::string& text) {
  if (!show_progress_) return;
  const std::string bar = percent_bar(text);
  // A text that gets a bar is also prefixed with "combining ".
  std::fprintf(stderr, "\r\033[2Kskyflat: %s%s", bar.empty() ? "" : "combining ", (bar + text).c_str());
  std::fflush(stderr);
  line_shown_ = true;
}

void TerminalServices::run_shown(bool running) {
  // Ending a run wipes the progress line; starting one does nothing.
  if (!running) clear_line();
}

}  // namespace skyflat
