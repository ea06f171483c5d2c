// txldbg: debugs a TXL program on a module of its own or (--attach) on a
// running txlsim, on the command line, or (--dap) on a module of its own as
// a Debug Adapter Protocol server on standard input and output.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "common/program_info.h"
#include "txldbg/attached.h"
#include "txldbg/cli.h"
#include "txldbg/dap.h"
#include "txldbg/options.h"
#include "txldbg/session.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void on_interrupt(int) { interrupted = 1; }

}  // namespace

int main(int argc, char** argv) {
  txl::txldbg::Options options;
  std::string error;
  switch (txl::txldbg::parse_options(argc, argv, options, error)) {
    case txl::txldbg::Parsed::kHelp:
      std::fputs(txl::txldbg::usage(), stdout);
      return 0;
    case txl::txldbg::Parsed::kVersion:
      std::fputs(txl::version_text("txldbg", txl::kGpl2Licence).c_str(), stdout);
      return 0;
    case txl::txldbg::Parsed::kError:
      std::fprintf(stderr, "txldbg: %s\n%s", error.c_str(), txl::help_hint("txldbg").c_str());
      return 2;
    case txl::txldbg::Parsed::kRun:
      break;
  }
  if (options.dap) return txl::txldbg::run_dap(std::cin, std::cout);
  std::unique_ptr<txl::txldbg::Target> target;
  if (options.session.attach.empty()) {
    auto session = std::make_unique<txl::txldbg::Session>();
    if (session->open(options.session, error)) target = std::move(session);
  } else {
    auto session = std::make_unique<txl::txldbg::AttachedSession>();
    if (session->open(options.session, error)) target = std::move(session);
  }
  if (!target) {
    std::fprintf(stderr, "txldbg: %s\n", error.c_str());
    return 1;
  }
  txl::txldbg::Cli cli(*target, std::cout);
  std::signal(SIGINT, on_interrupt);
  cli.set_interrupt([] {
    const bool was = interrupted != 0;
    interrupted = 0;
    return was;
  });
  return txl::txldbg::run_command_loop(cli, std::cout);
}
