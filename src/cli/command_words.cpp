/*
 * Word readers shared by the subcommand parsers. A reader that consumes the following word
 * advances the caller's index i, so the caller's loop skips that word.
 */
#include "cli/command_words.h"

namespace skyflat {

bool is_operand(const std::string& word, bool options_done) {
  return options_done || word.empty() || word[0] != '-' || word == "-";
}

bool option_value(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
                  std::optional<std::string>& value) {
  const std::string& word = args[i];
  if (word == name) {
    value = i + 1 < args.size() ? std::optional(args[++i]) : std::nullopt;
    return true;
  }
  // rfind at position 0 tests for the prefix. "--name=" with nothing after it gives an empty
  // value, which each caller must refuse itself.
  if (word.rfind(name + "=", 0) == 0) {
    value = word.substr(name.size() + 1);
    return true;
  }
  return false;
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
