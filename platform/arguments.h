// A program's command-line arguments as UTF-8, the encoding every name has
// in this tree (platform/file_io.h): on Windows main()'s argv is in the
// system's code page, so the arguments are taken from the wide command line.
#pragma once

#include <string>
#include <vector>

namespace txl::platform {

/// The arguments after the program name.
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace txl::platform
