// Files and directories: listing a directory, changing the current one,
// and opening an existing file by a name whose case may differ.
//
// The programs were made for a file system that ignores case: users type
// PUMP.TXL for pump.txl.  OpenExisting therefore falls back to the one
// entry of the file's directory whose name matches without regard to case
// when the exact name does not exist.  New files are created under the
// name as given.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace txl::platform {

struct DirectoryEntry {
  std::string name;   ///< as the file system spells it
  bool is_directory;  ///< symbolic links count as what they point to
};

/// Appends the entries of `path` ("." and ".." included) to `entries`.
/// False when the directory cannot be read.
bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries);

/// chdir; false (errno set) on failure.
bool ChangeDirectory(const std::string& path);

/// The drives of this machine as "A:" .. "Z:" in letter order (Windows:
/// GetLogicalDrives); none on a system without drive letters.
std::vector<std::string> LogicalDrives();

/// The user's home directory ($HOME, else the password database), or "/".
std::string HomeDirectory();

/// The name under which `path` exists: `path` itself when it exists, else
/// the entry of its directory whose name equals its last part without
/// regard to case (the first in directory order when several do), else
/// `path` unchanged.
std::string ResolveCaseInsensitive(const std::string& path);

/// fopen of ResolveCaseInsensitive(path), for reading an existing file.
std::FILE* OpenExisting(const std::string& path, const char* mode);

/// OpenExisting that refuses a directory (which opens for reading here but
/// holds no data) and anything whose kind cannot be told: null for those.
std::FILE* OpenExistingFile(const std::string& path, const char* mode);

}  // namespace txl::platform
