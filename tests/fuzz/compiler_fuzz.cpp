// libFuzzer target for the whole compiler: any bytes as a program text,
// loaded as a source file is (INCLUDE lines open files), then run through
// both passes with a listing open, as the compile program runs them.  A
// crash, a hang, a sanitizer report or an exception other than the
// compiler's own fatal stop is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "compiler/compiler.h"
#include "compiler/diagnostics.h"
#include "compiler/passes.h"
#include "compiler/source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace txl::compiler;
  // Longer inputs only meet the text limit.
  if (size > kMaxTextLength) return -1;
  std::ostringstream out;
  std::ostringstream listing;
  std::ostringstream diagnostics;
  Compiler c(out);
  c.settings.source_name = "FUZZ.TXL";
  // The first byte picks the switches that change the code or the
  // diagnostics: -N, -U and -G.
  if (size > 0) {
    c.settings.no_line_numbers = (data[0] & 1) != 0;
    c.settings.unsigned_arithmetic = (data[0] & 2) != 0;
    c.settings.editor_diagnostics = (data[0] & 4) != 0;
  }
  c.listing = &listing;
  c.diagnostics = &diagnostics;
  try {
    if (size > 0) {
      std::FILE* text = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
      if (text == nullptr) return 0;
      struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
      } closer{text};
      read_source(c, text, c.settings.source_name);
    }
    make_upper_text(c);
    run_passes(c);
  } catch (const FatalStop&) {
    // a message was printed and the run ends, as the program would
  }
  return 0;
}
