#include "txltest/report.h"

#include <cstdio>
#include <sstream>

namespace txl::txltest {
namespace {

std::string times(const Result& r) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f s module time, %.1f ms", r.outcome.ticks * kTickMs / 1000.0,
                r.wall_ms);
  return text;
}

std::string xml(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // XML 1.0 has no other control characters; reports escape bytes
        // already, so only a stray one from a file name lands here.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') {
          out += '?';
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace

std::string failure_text(const Result& r) {
  return r.file + ":" + std::to_string(r.outcome.step_line) + ": " + r.outcome.step + "\n" +
         r.outcome.failure;
}

void write_text(std::ostream& out, const Result& r) {
  out << (r.outcome.passed ? "PASS " : "FAIL ") << r.file << ": " << r.name << " (" << times(r) << ")\n";
  if (!r.outcome.passed) out << "  " << failure_text(r);
}

void write_tap(std::ostream& out, const std::vector<Result>& results) {
  out << "TAP version 13\n1.." << results.size() << "\n";
  for (std::size_t i = 0; i < results.size(); ++i) {
    const Result& r = results[i];
    out << (r.outcome.passed ? "ok " : "not ok ") << i + 1 << " - " << r.file << ": " << r.name << " # "
        << times(r) << "\n";
    if (r.outcome.passed) continue;
    std::istringstream lines(failure_text(r));
    for (std::string line; std::getline(lines, line);) out << "# " << line << "\n";
  }
}

void write_junit(std::ostream& out, const std::vector<Result>& results) {
  int failures = 0;
  double total = 0;
  for (const Result& r : results) {
    failures += r.outcome.passed ? 0 : 1;
    total += r.wall_ms;
  }
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuites tests=\"" << results.size() << "\" failures=\"" << failures << "\" time=\""
      << total / 1000 << "\">\n  <testsuite name=\"txltest\" tests=\"" << results.size() << "\" failures=\""
      << failures << "\" errors=\"0\" time=\"" << total / 1000 << "\">\n";
  for (const Result& r : results) {
    out << "    <testcase classname=\"" << xml(r.file) << "\" name=\"" << xml(r.name) << "\" time=\""
        << r.wall_ms / 1000 << "\"";
    if (r.outcome.passed) {
      out << "/>\n";
      continue;
    }
    out << ">\n      <failure message=\""
        << xml(r.file + ":" + std::to_string(r.outcome.step_line) + ": " + r.outcome.step) << "\">"
        << xml(failure_text(r)) << "</failure>\n    </testcase>\n";
  }
  out << "  </testsuite>\n</testsuites>\n";
}

}  // namespace txl::txltest
