// The Development menu: the work source is a copy of one source file in
// "TXL$WORK.TXL"; the editor changes it, the compiler is run on it with its
// output captured in "TXL$WORK.ERR", and the source is written back to its
// own file on request.
#pragma once

#include <string>

#include "utility/session.h"

namespace txl::utility {

/// LOAD SOURCE FROM DISK: copies a chosen source into the work file.
void LoadSource(Session& session);
/// SAVE SOURCE TO DISK: copies the work file to a chosen source.  Returns
/// 1 when the source was written, 0 when the dialog was abandoned or
/// failed.
int SaveSource(Session& session);
/// EDIT SOURCE: the editor on the work file (asking for a new name when
/// none is loaded).
void EditSource(Session& session);
/// View errors: the editor at the first error of the last compile (the work
/// copy or the included file it is in, at its line), or on the compiler's
/// output when the compiler did not say where the error is.  Opening the
/// work copy sets the edited flag.
void ViewErrors(Session& session);
/// COMPILE: runs the compiler on the work file and judges its output.
void Compile(Session& session);
/// Print: copies `file_name` in pages to an output file chosen by name.
void Print(const Session& session, const std::string& file_name);
/// DELETE FILE: removes sources and their objects, one name after another.
void DeleteFile(Session& session);

}  // namespace txl::utility
