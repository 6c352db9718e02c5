// Closing every descriptor a child inherited, from 3 upwards, except one: the control
// pipe's write end, which close-on-exec shuts at exec. Runs between fork and exec, so
// async-signal-safe; nothing is reported, and errno is left as it was.
//
// closeInheritedDescriptors() closes with close_range in at most two ranges, up to the
// highest possible number rather than the soft limit (a descriptor opened before the limit
// was lowered lies above it). Where close_range is missing, closeListedDescriptors() closes
// what /proc/self/fd lists: one call per open descriptor, not per possible number; without
// /proc, every number below the soft limit is tried.
#pragma once

namespace tarvo::process {

void closeInheritedDescriptors(int keep) noexcept;
void closeListedDescriptors(int keep) noexcept;

} // namespace tarvo::process
