// The words of a subcommand: which name frames, options with a value, and
// the --output option that `make` and `preview` share.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace skyflat {

// A word that names a frame rather than an option: every word after "--",
// and any word that does not start with "-" (a lone "-" included).
bool is_operand(const std::string& word, bool options_done);

// Reads the value of an option given as "--name VALUE" or "--name=VALUE"
// at args[i]: true when args[i] is that option, with i on its last word and
// the value in `value` (none when VALUE is missing at the end of the words).
bool option_value(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
                  std::optional<std::string>& value);

enum class OutputWord { other, taken, missing_path };

// Reads the output option at args[i]: "--output PATH", "-o PATH" or
// "--output=PATH". On `taken` the path is in `output` and i stands on the
// option's last word; `other` means args[i] is not this option.
OutputWord output_option_take(const std::vector<std::string>& args, std::size_t& i,
                              std::string& output);

}  // namespace skyflat
