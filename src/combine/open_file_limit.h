// How many frame files a run may keep open at once, and room for them in the
// descriptor table.
#pragma once

namespace skyflat {

// Whether `files` more descriptors fit under the process's limit, with room
// to spare for everything else the program has open. Raises the soft limit
// toward the hard one when that makes them fit.
bool open_files_fit(int files);

// Grows the process's descriptor table, now, to hold `files` more
// descriptors. The kernel grows the table as descriptors are opened, and
// while threads share it, every growth waits until all processors have
// passed a quiescent state: milliseconds each. A program started with a
// small table (through a launcher, or from Python, which closes inherited
// descriptors) would pay that two or three times while the worker threads
// open the frames. Grown before the workers start, the table grows at most
// once, cheaply. Only advice: nothing fails if it cannot be done.
void descriptor_table_reserve(int files);

}  // namespace skyflat
