// What stands at the name of an output (object, listing, dump) and so how a
// run may write it.  The system calls the compiler's outputs need are here,
// behind these few functions.
#pragma once

#include <cstdio>
#include <string>

namespace txl::compiler {

enum class OutputTarget {
  /// Nothing, a symlink, or a regular file the user may write: the output
  /// is made beside it and moved over the name, so a symlink is replaced,
  /// never followed, and no reader sees a half-written file.  Also a
  /// folder, over which that move fails.
  kReplace,
  /// A device, a FIFO or another file that is not a regular file: written
  /// where it is, as any program writes to /dev/null.
  kInPlace,
  /// A regular file the user may not write (what `echo x >> name` refuses):
  /// left as it is.
  kRefused,
};

/// Looks at `name` without following a symlink; a regular file counts as
/// writable when it opens for writing, as the shell's `>>` opens it (so
/// root may write a file whose mode is 0444).
OutputTarget output_target(const std::string& name);

/// Opens an existing non-regular file for writing in place (a FIFO waits
/// for its reader); nullptr when it cannot be opened.
std::FILE* open_in_place(const std::string& name);

}  // namespace txl::compiler
