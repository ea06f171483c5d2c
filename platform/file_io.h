// Whole files by name, for the compiler: every file is opened for bytes
// (never text-mode translation, where CR LF pairs and a Ctrl-Z byte would
// change what is read or written), new outputs are made exclusively, and a
// finished output replaces the old file under its name on every system
// (std::rename refuses an existing target on Windows).  Names are UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace txl::platform {

enum class FileKind { kRegular, kMissing, kDirectory, kOther };

/// Opens `path` for reading bytes when it is a regular file.  Otherwise
/// null, with `kind` saying what is there: kMissing also for a file that
/// cannot be opened, kOther for a device or a pipe (which could be endless
/// or block: a pipe with no writer is not waited for).
std::FILE* open_regular_file(const std::string& path, FileKind& kind);

/// fopen by a UTF-8 name (on Windows _wfopen: a narrow name there would be
/// read in the system's code page).  `mode` as fopen's: without "b" the
/// stream translates line ends on Windows.
std::FILE* open_file(const std::string& path, const char* mode);

/// Whether this process may make files in the directory `path`.
bool directory_writable(const std::string& path);

/// Creates `path` for reading and writing bytes, exclusively: never an
/// existing file, never through a symbolic link.  Null (errno EEXIST when
/// the name is taken) when it cannot be made.
std::FILE* create_new_file(const std::string& path);

/// Moves the file `from` to `to`, replacing a file of that name.
bool replace_file(const std::string& from, const std::string& to);

/// Removes the file `path`; false when it could not be removed.
bool remove_file(const std::string& path);

/// Writes `bytes` as the file `path` through a new file beside it that is
/// then moved over the name (replace_file): a reader never sees half a file,
/// and whatever sat at the name (a symbolic link included) is replaced,
/// never written through.  "" or the failure ("cannot write PATH: reason");
/// nothing is left behind when it fails.
std::string write_file_replacing(const std::string& path, std::span<const std::uint8_t> bytes);

/// What stands at the name of an output and so how a run may write it.
enum class OutputTarget {
  /// Nothing, a symbolic link, or a regular file the user may write: the
  /// output is made beside it and moved over the name (replace_file), so a
  /// link is replaced, never followed, and no reader sees a half-written
  /// file.  Also a folder, over which that move fails.
  kReplace,
  /// A device, a FIFO or another file that is not a regular file: written
  /// where it is, as any program writes to /dev/null (NUL on Windows).
  kInPlace,
  /// A regular file the user may not write (what `echo x >> name` refuses):
  /// left as it is.
  kRefused,
};

/// Looks at `name` without following a symbolic link; a regular file counts
/// as writable when it opens for writing, as the shell's `>>` opens it (so
/// root may write a file whose mode is 0444).
OutputTarget output_target(const std::string& name);

/// Opens an existing non-regular file for writing bytes in place (a FIFO
/// waits for its reader); null when it cannot be opened.
std::FILE* open_in_place(const std::string& name);

}  // namespace txl::platform
