// How many frame files a run may keep open at once.
#pragma once

namespace skyflat {

// Whether `files` more descriptors fit under the process's limit, with room
// to spare for everything else the program has open. Raises the soft limit
// toward the hard one when that makes them fit.
bool open_files_fit(int files);

}  // namespace skyflat
