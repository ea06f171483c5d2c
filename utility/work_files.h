// Files of the work session.  The utility names files in upper case
// ("PUMP.TXL", "TXL$WORK.ERR") as the file system it was made for did not
// tell cases apart; here a file to be read or removed is looked up without
// regard to case when the exact name does not exist, and new files are
// created under the name as given.
#pragma once

#include <cstdio>
#include <string>

namespace txl::utility {

inline constexpr const char* kSetupFileName = "TXLSW.STP";
inline constexpr const char* kWorkSourceName = "TXL$WORK.TXL";
inline constexpr const char* kWorkErrorName = "TXL$WORK.ERR";

/// The name under which `name` exists: `name` itself when it exists, else
/// the first entry (in byte order) of its directory whose name matches the
/// last part without regard to case, else `name` unchanged.
std::string ExistingName(const std::string& name);

/// fopen of ExistingName(name), for reading.
std::FILE* OpenExisting(const std::string& name, const char* mode);

/// Removes the file found by ExistingName; true when one was removed.
bool RemoveExisting(const std::string& name);

/// Reads the next piece of a text file: a line of at most 79 characters
/// with its line end, or the first 79 characters of a longer line (the
/// rest comes as the following pieces).  False at the end of the file.
bool ReadPiece(std::FILE* file, std::string& piece);

/// The piece without its line end (LF, or CR LF).
std::string WithoutLineEnd(const std::string& piece);

}  // namespace txl::utility
