// mask_phases: where the time of one frame's source mask goes, on one
// core: the sky map (boxes' clipped medians), the threshold (the level at
// each pixel compared with the value, into candidate bits), the groups
// (those too small dropped) and the growth by the disk, then find_sources
// whole. Each frame is read once; each part is timed REPEAT times and the
// median and the least are printed in ns per pixel (on a shared machine
// the least is the steadier figure).
//
//   mask_phases [--repeat N] FRAME...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "combine/disk_grow.h"
#include "combine/small_groups.h"
#include "combine/source_mask.h"
#include "fits/any_frame_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double seconds(F&& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void line(const char* what, const std::vector<double>& s, double ns, const char* note = "") {
  std::printf("  %-13s %6.2f ns/pixel (least %5.2f)%s\n", what, median(s) * ns, least(s) * ns, note);
}

bool read_frame(const std::string& name, std::vector<float>& frame, long& width, long& height) {
  auto reader = skyflat::AnyFrameReader::open(name);
  if (!reader) {
    std::fprintf(stderr, "%s: %s\n", reader.failure().file.c_str(), reader.failure().reason.c_str());
    return false;
  }
  width = reader->shape().width;
  height = reader->shape().height;
  std::vector<double> values(static_cast<std::size_t>(width * height));
  if (auto read = reader->read(0, 0, width, height, values.data()); !read) {
    std::fprintf(stderr, "%s: %s\n", read.failure().file.c_str(), read.failure().reason.c_str());
    return false;
  }
  frame.assign(values.begin(), values.end());
  return true;
}

std::int64_t count(const skyflat::BitRows& bits) {
  std::int64_t n = 0;
  for (std::uint64_t w : bits.words) n += __builtin_popcountll(w);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--repeat" && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else
      names.push_back(a);
  }
  if (names.empty()) {
    std::fprintf(stderr, "usage: mask_phases [--repeat N] FRAME...\n");
    return 2;
  }
  const skyflat::MaskRule rule;
  for (const auto& name : names) {
    std::vector<float> frame;
    long width = 0, height = 0;
    if (!read_frame(name, frame, width, height)) return 1;
    const double pixels = static_cast<double>(width) * static_cast<double>(height);
    std::vector<double> map_s, threshold_s, groups_s, growth_s, sources_s;
    skyflat::SkyMap map;
    std::int64_t candidates = 0, kept = 0, masked = 0;
    for (int r = 0; r < repeat; ++r) {
      map_s.push_back(seconds([&] { map = skyflat::sky_map(frame.data(), width, height, rule.box); }));
      skyflat::BitRows bits;
      threshold_s.push_back(seconds([&] { bits = skyflat::source_candidates(frame.data(), width, height, map, rule); }));
      candidates = count(bits);
      groups_s.push_back(seconds([&] { skyflat::drop_small_groups(bits, rule.min_pixels); }));
      kept = count(bits);
      skyflat::SourceMask grown;
      growth_s.push_back(seconds([&] {
        grown = skyflat::SourceMask(width, height);
        skyflat::grow_by_disk(bits, rule.grow, grown);
      }));
      sources_s.push_back(seconds([&] { masked = skyflat::find_sources(frame.data(), width, height, map, rule).count(); }));
      if (grown.count() != masked) {
        std::fprintf(stderr, "%s: the parts mask %lld pixels, find_sources %lld\n", name.c_str(),
                     static_cast<long long>(grown.count()), static_cast<long long>(masked));
        return 1;
      }
    }
    const double ns = 1e9 / pixels;
    std::printf("%s: %ld x %ld, %lld candidates, %lld in groups kept, %lld masked\n", name.c_str(), width, height,
                static_cast<long long>(candidates), static_cast<long long>(kept), static_cast<long long>(masked));
    line("sky map", map_s, ns);
    line("threshold", threshold_s, ns);
    line("groups", groups_s, ns);
    line("growth", growth_s, ns);
    line("find_sources", sources_s, ns, " threshold, groups, growth");
    std::vector<double> pass;
    for (std::size_t i = 0; i < map_s.size(); ++i) pass.push_back(map_s[i] + sources_s[i]);
    line("mask pass", pass, ns, " sky map + find_sources");
  }
  return 0;
}
