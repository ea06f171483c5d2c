// Printing a text file: pages of 56 pieces (see ReadPiece), each page
// opened by a header with the date, the work name and the page number and
// closed by a form feed.
#pragma once

#include <cstdio>
#include <string>

namespace txl::utility {

/// Copies `input` to `output` in pages; returns the number of pages.  The
/// header is "%15s               %8s                        Page %d" and a
/// blank line; `date` is normally FormatPrintDate's.  A page never ends in
/// the middle of a line cut into pieces: the form feed starts on a line of
/// its own.  A write failure shows in ferror(output).
int WritePrintout(std::FILE* input, std::FILE* output, const std::string& date, const std::string& work_name);

/// The current local time as "%d/%b/%y %H:%M".
std::string FormatPrintDate();

}  // namespace txl::utility
