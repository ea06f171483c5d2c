#include "txltest/cli.h"

#include <chrono>
#include <fstream>

#include "common/program_info.h"
#include "txltest/report.h"
#include "txltest/runner.h"
#include "txltest/scenario.h"

namespace txl::txltest {
namespace {

constexpr const char* kUsage =
    "Usage: txltest [OPTIONS] FILE...\n"
    "Runs the scenarios of each FILE against TXL programs on the emulated module,\n"
    "in virtual time.\n"
    "\n"
    "  -k TEXT       run only the scenarios whose \"FILE: NAME\" holds TEXT\n"
    "  --tap         report in TAP on standard output\n"
    "  --junit FILE  also write the results as JUnit XML to FILE\n"
    "  --trace       print each source line the channels run, on standard error\n"
    "  --limit TIME  most module time a scenario may take (default 60min)\n"
    "  --help        show this help\n"
    "  --version     print the release number\n"
    "\n"
    "Exit status: 0 all passed, 1 a scenario failed, 2 a usage or file error.\n";

}  // namespace

int run_txltest(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> files;
  std::string filter, junit;
  bool tap = false;
  RunOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--help") {
      out << kUsage;
      return 0;
    } else if (a == "--version") {
      out << version_text("txltest");
      return 0;
    } else if (a == "--tap") {
      tap = true;
    } else if (a == "--trace") {
      options.trace = &err;
    } else if (a == "-k" && has_value) {
      filter = args[++i];
    } else if (a == "--junit" && has_value) {
      junit = args[++i];
    } else if (a == "--limit" && has_value) {
      std::vector<Scenario> probe;
      const std::string e = parse_scenario_text("--limit", "", "scenario x\nwait " + args[++i] + "\n", probe);
      if (!e.empty() || probe.empty() || probe[0].steps.empty()) {
        err << "txltest: bad value for --limit: " << args[i] << "\n" << help_hint("txltest");
        return 2;
      }
      options.limit_ticks = probe[0].steps[0].ticks;
    } else if ((a == "-k" || a == "--junit" || a == "--limit") && !has_value) {
      err << "txltest: missing value for " << a << "\n" << help_hint("txltest");
      return 2;
    } else if (a.starts_with("-") && a != "-") {
      err << "txltest: unknown option " << a << "\n" << help_hint("txltest");
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    err << "txltest: no scenario file\n" << help_hint("txltest");
    return 2;
  }

  std::vector<Scenario> scenarios;
  bool bad = false;
  for (const std::string& f : files) {
    if (std::string e = parse_scenarios(f, scenarios); !e.empty()) {
      err << "txltest: " << e << "\n";
      bad = true;
    }
  }
  if (bad) return 2;

  Runner runner(options);
  std::vector<Result> results;
  int failed = 0;
  for (const Scenario& s : scenarios) {
    if (!filter.empty() && (s.file + ": " + s.name).find(filter) == std::string::npos) continue;
    const auto start = std::chrono::steady_clock::now();
    Result r{s.file, s.name, 0, runner.run(s)};
    r.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    failed += r.outcome.passed ? 0 : 1;
    if (!tap) write_text(out, r);
    results.push_back(std::move(r));
  }
  if (tap) write_tap(out, results);
  if (!tap) out << results.size() - static_cast<std::size_t>(failed) << " passed, " << failed << " failed\n";
  if (!junit.empty()) {
    std::ofstream x(junit, std::ios::binary);
    write_junit(x, results);
    if (!x) {
      err << "txltest: cannot write " << junit << "\n";
      return 2;
    }
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace txl::txltest
