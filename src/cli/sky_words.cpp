/*
 * Parses the sky-flat and rejection words of the command line into SkyOptions and CombineRule, and
 * measures one frame's sky for info. Each take function looks at args[i] and returns false when
 * the word is not one of its own, so the caller can try another parser. It returns true when it
 * took the word, even if the value was bad, and it keeps only the first error in `bad`. sky_facts
 * opens SkyFrames over the set, measures it unscaled, saves masks, and reports frame 0.
 */
#include "cli/sky_words.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "cli/command_words.h"
#include "combine/sky_frames.h"

namespace skyflat {

namespace {

// Accepts only text that strtod reads to the end with a finite result: "2.5" gives 2.5, while
// "2.5x", "", "inf" and "nan" give nothing.
std::optional<double> number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text->c_str(), &end);
  // A non-null `end` that does not point at the terminator means trailing text was left unread.
  if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Accepts whole numbers from `least` up to 1e6: "2e3" gives 2000, but "3.5" gives nothing, and so
// does "-1" with least 0. The upper cap keeps the cast within int.
std::optional<int> whole(const std::optional<std::string>& text, int least) {
  const auto v = number(text);
  if (!v || *v != std::floor(*v) || *v < least || *v > 1e6) return std::nullopt;
  return static_cast<int>(*v);
}

}  // namespace

bool sky_option_take(const std::vector<std::string>& args, std::size_t& i, SkyOptions& sky, std::string& bad) {
  const std::string& a = args[i];
  std::optional<std::string> value;
  // Returning true even on failure makes the caller count the word as taken and go on scanning.
  // Only the first error message survives.
  auto fail = [&](const std::string& why) {
    if (bad.empty()) bad = why;
    return true;
  };
  if (a == "--scale-dark") {
    sky.scale_dark = true;
  } else if (a == "--mask-sources") {
    sky.mask = true;
  } else if (option_value(args, i, "--bias", value)) {
    // A value that is missing (nullopt) or empty is an error for each of the path-valued options.
    if (!value || value->empty()) return fail("--bias needs a FILE");
    sky.bias = *value;
  } else if (option_value(args, i, "--dark", value)) {
    if (!value || value->empty()) return fail("--dark needs a FILE");
    sky.dark = *value;
  } else if (option_value(args, i, "--save-masks", value)) {
    if (!value || value->empty()) return fail("--save-masks needs a DIR");
    sky.save_masks = *value;
  } else if (option_value(args, i, "--mask-sigma", value)) {
    const auto k = number(value);
    // number has already rejected NaN, so this test turns away 0 and negative values.
    if (!k || !(*k > 0)) return fail("--mask-sigma needs a number of standard deviations above 0");
    sky.rule.sigma = *k;
  } else if (option_value(args, i, "--mask-min-pixels", value)) {
    const auto n = whole(value, 1);
    if (!n) return fail("--mask-min-pixels needs a whole number of pixels, 1 or more");
    sky.rule.min_pixels = *n;
  } else if (option_value(args, i, "--mask-grow", value)) {
    const auto r = whole(value, 0);
    if (!r) return fail("--mask-grow needs a whole number of pixels, 0 or more");
    sky.rule.grow = *r;
  } else if (option_value(args, i, "--masked-everywhere", value)) {
    // A missing value is nullopt, which equals neither literal, so it falls through to the error.
    if (value == "unmasked")
      sky.everywhere = MaskedEverywhere::unmasked;
    else if (value == "faintest")
      sky.everywhere = MaskedEverywhere::faintest;
    else
      return fail("--masked-everywhere needs unmasked or faintest");
  } else if (option_value(args, i, "--mask-box", value)) {
    const auto b = whole(value, 0);
    if (!b) return fail("--mask-box needs a whole number of pixels, 0 or more");
    sky.rule.box = *b;
  } else {
    return false;
  }
  return true;
}

bool reject_option_take(const std::vector<std::string>& args, std::size_t& i, CombineRule& rule, std::string& bad) {
  const std::string& a = args[i];
  std::optional<std::string> value;
  // The pair form is recognised either as a separate word ("--sigma-clip 3,2") or joined
  // ("--sigma-clip=3,2"). A plain "--sigma-clip 3" is not recognised here and ends with false at
  // the --reject test below.
  const bool clip_pair = (a == "--sigma-clip" && i + 1 < args.size() && args[i + 1].find(',') != std::string::npos) ||
                         (a.rfind("--sigma-clip=", 0) == 0 && a.find(',') != std::string::npos);
  if (clip_pair && option_value(args, i, "--sigma-clip", value)) {
    // The value is split at its first comma: "3,2" gives low 3 and high 2, while "3,2,1" leaves
    // "2,1" as the high part, which number rejects.
    const std::size_t comma = value->find(',');
    const auto low = number(value->substr(0, comma));
    const auto high = number(value->substr(comma + 1));
    if (!low || !high || !(*low > 0) || !(*high > 0)) {
      if (bad.empty()) bad = "--sigma-clip needs KLOW,KHIGH, two numbers of standard deviations above 0";
      return true;
    }
    rule.sigma = *low;
    rule.sigma_high = *high;
    return true;
  }
  if (!option_value(args, i, "--reject", value)) return false;
  const std::string prefix = "minmax:";
  const std::size_t comma = value ? value->find(',') : std::string::npos;
  std::optional<int> low, high;
  // "minmax:2,1" gives low 2 and high 1. A value without the prefix or without a comma, such as
  // "minmax:2", leaves both unset and goes to the error.
  if (value && value->rfind(prefix, 0) == 0 && comma != std::string::npos) {
    low = whole(value->substr(prefix.size(), comma - prefix.size()), 0);
    high = whole(value->substr(comma + 1), 0);
  }
  if (!low || !high) {
    if (bad.empty()) bad = "--reject needs minmax:L,H, the numbers of lowest and highest values dropped";
    return true;
  }
  rule.reject_low = *low;
  rule.reject_high = *high;
  return true;
}

Outcome<std::vector<std::pair<std::string, double>>> sky_facts(AnyFrameSet& set, const SkyOptions& sky,
                                                                std::uint64_t memory) {
  // The set's frames are opened through SkyFrames, with bias, dark and masks as `sky` asks.
  auto opened = SkyFrames::open(set, sky, memory);
  if (!opened) return opened.failures();
  // Measuring uses no scaling and no progress sink.
  auto measured = opened.value()->measure(FrameScale::none, {});
  if (!measured) return measured.failures();
  // save_masks runs before the sky.mask test below.
  if (auto saved = opened.value()->save_masks(); !saved) return saved.failures();
  const FrameSky& f = opened.value()->frames().front();
  // Without masking the result is an empty list, even though the frame was measured.
  if (!sky.mask) return std::vector<std::pair<std::string, double>>{};
  const double fraction = f.masked_fraction();
  // With a fraction of 0.62, for example, the warning reads "62.0 %". The facts are still returned
  // afterwards.
  if (fraction > 0.5)
    std::fprintf(stderr, "skyflat: warning: %s: %.1f %% of the frame is masked; a frame full of nebula is not a sky frame\n",
                 set.name(0).c_str(), fraction * 100);
  return std::vector<std::pair<std::string, double>>{
      {"background", f.sky.background}, {"sigma", f.sky.sigma}, {"masked_fraction", fraction}};
}

}  // namespace skyflat
