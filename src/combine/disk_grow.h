// Growth of a bit image by a disk: every pixel within a radius R of a set
// pixel (dx^2 + dy^2 <= R^2), done a row of words at a time. A row of the
// disk is a horizontal window of half-width h, made from shifted copies of
// the row in about log2(h) steps; the grown row is the OR of the 2R + 1
// source rows around it, each widened by its disk row's half-width.
#pragma once

#include "combine/bit_rows.h"
#include "combine/source_mask.h"

namespace skyflat {

// Sets in mask (of the same size) every pixel within radius of a set pixel
// of sources; radius 0 or below: the set pixels alone.
void grow_by_disk(const BitRows& sources, int radius, SourceMask& mask);

}  // namespace skyflat
