// Whole files by name, for the compiler: every file is opened for bytes
// (never text-mode translation, where CR LF pairs and a Ctrl-Z byte would
// change what is read or written), new outputs are made exclusively, and a
// finished output replaces the old file under its name on every system
// (std::rename refuses an existing target on Windows).  Names are UTF-8.
#pragma once

#include <cstdio>
#include <string>

namespace txl::platform {

enum class FileKind { kRegular, kMissing, kDirectory, kOther };

/// Opens `path` for reading bytes when it is a regular file.  Otherwise
/// null, with `kind` saying what is there: kMissing also for a file that
/// cannot be opened, kOther for a device or a pipe (which could be endless
/// or block: a pipe with no writer is not waited for).
std::FILE* open_regular_file(const std::string& path, FileKind& kind);

/// Creates `path` for reading and writing bytes, exclusively: never an
/// existing file, never through a symbolic link.  Null (errno EEXIST when
/// the name is taken) when it cannot be made.
std::FILE* create_new_file(const std::string& path);

/// Moves the file `from` to `to`, replacing a file of that name.
bool replace_file(const std::string& from, const std::string& to);

/// Removes the file `path`; false when it could not be removed.
bool remove_file(const std::string& path);

}  // namespace txl::platform
