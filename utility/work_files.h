// Files of the work session.  The utility names files in upper case
// ("PUMP.TXL", "TXL$WORK.ERR"); a file to be read, replaced or removed is
// looked up without regard to case when the exact name does not exist
// (platform/files.h), and new files are created under the name as given.
#pragma once

#include <cstdio>
#include <string>

namespace txl::utility {

inline constexpr const char* kSetupFileName = "TXLSW.STP";
inline constexpr const char* kWorkSourceName = "TXL$WORK.TXL";
inline constexpr const char* kWorkErrorName = "TXL$WORK.ERR";
/// The compiler's -G output of a failed compile, read and removed at once.
inline constexpr const char* kWorkLocationName = "TXL$WORK.LOC";

/// Removes the file found by platform::ResolveCaseInsensitive; true when one
/// was removed.
bool RemoveExisting(const std::string& name);

/// Reads the next piece of a text file: a line of at most 79 characters
/// with its line end, or the first 79 characters of a longer line (the
/// rest comes as the following pieces).  False at the end of the file.
bool ReadPiece(std::FILE* file, std::string& piece);

}  // namespace txl::utility
