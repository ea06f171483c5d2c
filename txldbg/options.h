// txldbg's command line.
#pragma once

#include <string>

#include "txldbg/session.h"

namespace txl::txldbg {

struct Options {
  SessionOptions session;
  bool dap = false;
};

enum class Parsed { kRun, kHelp, kVersion, kError };

/// Parses `txldbg PROGRAM [--channel N] [--port N=PATH]... [--lines FILE]`,
/// `txldbg PROGRAM --attach PATH [--channel N] [--lines FILE]` and
/// `txldbg --dap`.
Parsed parse_options(int argc, char** argv, Options& options, std::string& error);
const char* usage();

}  // namespace txl::txldbg
