// read_floor: the least a streamed combination of these frames can take on
// this machine. It does only what `skyflat make` cannot avoid: every frame
// file read once whole (pass 1, for the level) and once more in bands of
// rows (pass 2), from the open files, on the same worker threads and with
// the same band height as the median (every frame's band into one buffer)
// or, with --average, as the average (one frame's band after the other); it
// decodes, sorts and writes nothing. Time it as a whole process, next to
// `skyflat make`:
//
//   /usr/bin/time -v build/bench/read_floor [--average] FRAME...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "combine/make_sky_flat.h"
#include "combine/open_file_limit.h"
#include "combine/work_queue.h"
#include "fits/frame_file.h"
#include "state/program_state.h"

int main(int argc, char** argv) {
  const bool average = argc > 1 && std::string(argv[1]) == "--average";
  const std::vector<std::string> paths(argv + 1 + (average ? 1 : 0), argv + argc);
  if (paths.empty()) {
    std::fputs("usage: read_floor [--average] FRAME...\n", stderr);
    return 2;
  }
  const auto method = average ? skyflat::Method::average : skyflat::Method::median;
  const int n = static_cast<int>(paths.size());
  const int threads = skyflat::worker_count();
  // As make does before its workers open the files.
  if (skyflat::open_files_fit(n)) skyflat::descriptor_table_reserve(n);
  std::vector<std::optional<skyflat::FrameFile>> files(paths.size());
  {
    skyflat::WorkQueue queue(n, threads, [&](int k) {
      thread_local std::vector<unsigned char> data;
      auto file = skyflat::FrameFile::open(paths[static_cast<std::size_t>(k)], skyflat::header_card_capacity);
      if (!file) return;
      data.resize(file->header().data_length());
      if (file->read_rows(0, file->height(), data.data())) files[static_cast<std::size_t>(k)].emplace(std::move(file).value());
    });
    for (int k = 0; k < n; ++k) queue.wait_for(k);
  }
  for (std::size_t k = 0; k < files.size(); ++k)
    if (!files[k]) {
      std::fprintf(stderr, "%s: not a frame skyflat reads\n", paths[k].c_str());
      return 1;
    }
  const int width = files[0]->width();
  const int height = files[0]->height();
  const int rows = skyflat::band_rows_for(method, n, width, height, threads);
  const int bands = (height + rows - 1) / rows;
  {
    skyflat::WorkQueue queue(bands, threads, [&](int band) {
      thread_local std::vector<unsigned char> words;
      const int y = band * rows;
      const int band_rows = std::min(rows, height - y);
      const std::size_t frame_bytes = static_cast<std::size_t>(band_rows) * files[0]->row_bytes();
      words.resize(frame_bytes * (average ? 1 : files.size()));
      for (std::size_t k = 0; k < files.size(); ++k)
        if (!files[k]->read_rows(y, band_rows, words.data() + (average ? 0 : k) * frame_bytes)) std::abort();
    });
    int done = 0;
    while (done < bands) done = queue.wait_for_more(done);
  }
  std::printf("%d frames of %d x %d read twice: whole, then in %d bands of %d rows\n", n, width,
              height, bands, rows);
  return 0;
}
