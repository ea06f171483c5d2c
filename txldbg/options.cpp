// txldbg's options.
#include "txldbg/options.h"

#include <cstring>

#include "common/parse_number.h"

namespace txl::txldbg {

const char* usage() {
  return "Usage: txldbg PROGRAM.txl|PROGRAM.txc [--channel N] [--port N=PATH]... [--lines FILE]\n"
         "       txldbg PROGRAM.txl|PROGRAM.txc --attach PATH [--channel N] [--lines FILE]\n"
         "       txldbg --dap\n"
         "Debugs a TXL program on a virtual module of its own, in virtual time, or\n"
         "attached to a running txlsim --control PATH, in real time.\n"
         "  --channel N     the channel the program runs on (1..4, default 1)\n"
         "  --port N=PATH   module port N (1..4) on a pseudo-terminal with a symlink at PATH\n"
         "  --lines FILE    the line table of a .txc (default: beside it, .lines)\n"
         "  --attach PATH   attach to the txlsim whose control socket is PATH\n"
         "  --dap           speak the Debug Adapter Protocol on standard input and output\n"
         "  --help          print this help\n"
         "  --version       print the release number\n";
}

Parsed parse_options(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--help" || a == "-h") return Parsed::kHelp;
    if (a == "--version") return Parsed::kVersion;
    if ((a == "--channel" || a == "--lines" || a == "--port" || a == "--attach") && !has_value) {
      error = "missing value for " + a;
      return Parsed::kError;
    }
    if (a == "--dap") {
      o.dap = true;
    } else if (a == "--channel") {
      long n = 0;
      if (!parse_long(argv[++i], 1, 4, n)) {
        error = std::string("bad value for --channel: ") + argv[i];
        return Parsed::kError;
      }
      o.session.channel = static_cast<int>(n);
    } else if (a == "--lines") {
      o.session.lines = argv[++i];
    } else if (a == "--attach") {
      o.session.attach = argv[++i];
    } else if (a == "--port") {
      const char* v = argv[++i];
      const char* eq = std::strchr(v, '=');
      long port = 0;
      if (eq == nullptr || eq[1] == '\0' || !parse_long(std::string(v, eq).c_str(), 1, 4, port)) {
        error = std::string("bad value for --port: ") + v + " (N=PATH, N 1..4)";
        return Parsed::kError;
      }
      for (const auto& [n, path] : o.session.ports) {
        if (n == port) {
          error = "module port " + std::to_string(port) + " given twice";
          return Parsed::kError;
        }
      }
      o.session.ports.emplace_back(static_cast<int>(port), eq + 1);
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown option " + a;
      return Parsed::kError;
    } else if (o.session.program.empty()) {
      o.session.program = a;
    } else {
      error = "more than one program: " + a;
      return Parsed::kError;
    }
  }
  if (o.session.program.empty() && !o.dap) {
    error = "no program given";
    return Parsed::kError;
  }
  if (!o.session.attach.empty() && o.dap) {
    error = "--attach is for the command line, not --dap";
    return Parsed::kError;
  }
  if (!o.session.attach.empty() && !o.session.ports.empty()) {
    error = "--port is for a module of txldbg's own, not with --attach";
    return Parsed::kError;
  }
  return Parsed::kRun;
}

}  // namespace txl::txldbg
