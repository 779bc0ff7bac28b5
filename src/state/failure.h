// A failure the user is told about: which file, and what is wrong with it.
#pragma once

#include <string>
#include <vector>

namespace skyflat {

struct Failure {
  std::string file;    // may be empty when no file is concerned
  std::string reason;

  std::string text() const { return file.empty() ? reason : file + ": " + reason; }
};

// One line per failure.
inline std::string failures_text(const std::vector<Failure>& failures) {
  std::string out;
  for (const auto& f : failures) {
    if (!out.empty()) out += '\n';
    out += f.text();
  }
  return out;
}

}  // namespace skyflat
