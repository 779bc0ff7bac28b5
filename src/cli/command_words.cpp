#include "cli/command_words.h"

namespace skyflat {

bool is_operand(const std::string& word, bool options_done) {
  return options_done || word.empty() || word[0] != '-' || word == "-";
}

OutputWord output_option_take(const std::vector<std::string>& args, std::size_t& i,
                              std::string& output) {
  const std::string& word = args[i];
  if (word == "--output" || word == "-o") {
    if (i + 1 >= args.size()) return OutputWord::missing_path;
    output = args[++i];
    return OutputWord::taken;
  }
  if (word.rfind("--output=", 0) == 0) {
    output = word.substr(9);
    return OutputWord::taken;
  }
  return OutputWord::other;
}

}  // namespace skyflat
