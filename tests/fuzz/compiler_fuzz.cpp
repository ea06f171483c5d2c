// libFuzzer target for the whole compiler: any bytes as a program text, run
// through both passes with a listing open, as the compile program runs them
// after loading.  A crash, a hang, a sanitizer report or an exception other
// than the compiler's own fatal stop is a finding.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "compiler/compiler.h"
#include "compiler/diagnostics.h"
#include "compiler/passes.h"
#include "compiler/source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace txl::compiler;
  // The loader never hands over more than the text limit.
  if (size > kMaxTextLength) return -1;
  std::ostringstream out;
  std::ostringstream listing;
  Compiler c(out);
  c.settings.source_name = "FUZZ.TXL";
  // The first byte picks the switches that change the code: -N and -U.
  if (size > 0) {
    c.settings.no_line_numbers = (data[0] & 1) != 0;
    c.settings.unsigned_arithmetic = (data[0] & 2) != 0;
  }
  c.listing = &listing;
  c.cased_text.assign(reinterpret_cast<const char*>(data), size);
  make_upper_text(c);
  try {
    run_passes(c);
  } catch (const FatalStop&) {
    // a message was printed and the run ends, as the program would
  }
  return 0;
}
