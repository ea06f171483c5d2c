// The compiler's golden cases: a case file names the program, the switches
// and what must come out, and the harness runs the real `compile` program on
// it in a fresh directory and compares.
//
// A case file (tests/compiler/cases/*.case) is plain text.  Lines before the
// first section are "key: value" settings; '#' lines there are comments:
//
//   args:    the command-line arguments, split at blanks ('...' keeps blanks)
//   stdin:   one line given on standard input (for the prompt)
//   status:  the expected exit status (default: not checked)
//   source:  the name the program is written under (default prog.txl)
//   object-file: where the object is looked for (default: derived from
//            source, or the -O switch)
//   plain:   yes = do not add the harness's own -L and -X switches
//   exists:  files that must exist afterwards, blank-separated
//   absent:  files that must not exist afterwards
//
// Sections start with "== <kind> [argument]" and run to the next one:
//
//   == source          the program (every line ends with a line end;
//                      "== source noeol" leaves the last one off)
//   == file NAME       another file in the directory (an include file)
//   == code            the code words of the -X dump, in hexadecimal
//   == object          the bytes of the object file, in hexadecimal
//   == output          standard output after the banner, exactly
//   == output-has      lines that must appear in standard output, in order
//   == listing         the listing after its header (starting at the include
//                      line), exactly; with a first line starting ";" the
//                      whole file
//   == listing-has     lines that must appear in the listing, in order
//
// In the output and listing sections "\t" stands for a tab and "\\" for a
// backslash.  Unless plain is set, the harness adds -Lgolden.lst and
// -Xgolden.dmp when the case gives no -L or -X of its own, so every case's
// code and listing are at hand; and for every successful compile it checks
// that the object is the dump with its check word, and the listing against
// the disassembler.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace txl::golden {

struct Case {
  std::string name;  ///< the file's stem
  std::vector<std::string> args;
  std::optional<std::string> stdin_line;
  std::optional<int> status;
  std::string source_name = "prog.txl";
  std::string object_file;  ///< empty: derived
  bool plain = false;
  std::vector<std::string> exists;
  std::vector<std::string> absent;
  std::map<std::string, std::string> files;  ///< name -> content; the source among them
  std::optional<std::string> code;
  std::optional<std::string> object;
  std::optional<std::string> output;
  std::optional<std::string> output_has;
  std::optional<std::string> listing;
  std::optional<std::string> listing_has;
};

/// Reads a case file; throws std::runtime_error with the line for a malformed one.
Case parse_case(const std::filesystem::path& file);

/// What one run of the compiler left behind.
struct CompilerRun {
  int status = -1;
  std::string output;
  std::string error_output;                  ///< standard error
  std::map<std::string, std::string> files;  ///< every regular file in the directory afterwards
};

/// Runs `compile` (the program at `compiler`) in an empty directory `dir`
/// made for the run, with the case's files, arguments and input.  Kills it
/// after 20 seconds.
CompilerRun run_compiler(const std::filesystem::path& compiler, const std::filesystem::path& dir,
                         const Case& c, const std::vector<std::string>& args);

/// Runs `compile` in the existing directory `work` with `args` and `input` on
/// standard input; the files for its standard streams go in `dir`, outside
/// `work`.  Runs may go on side by side.  Kills it after 20 seconds.
CompilerRun run_in(const std::filesystem::path& compiler, const std::filesystem::path& dir,
                   const std::filesystem::path& work, const std::vector<std::string>& args,
                   const std::string& input);

/// The argument list the harness passes (the case's, plus -L/-X unless plain).
std::vector<std::string> harness_args(const Case& c);

/// Checks a line table (compile -M) against the code image (high byte
/// first) and the listing of the same run: the header, the file table in
/// index order, line records in rising code order within the image, and,
/// unless the code was compiled with -N (`markers` false), at every offset
/// the marker move.w #LINE,LINE(a5) and the listing's markers in the same
/// order with the same lines (when a listing is given).  Returns an empty
/// string when all holds, else what does not.
std::string check_line_table(std::string_view table, std::string_view listing,
                             std::span<const std::uint8_t> image, bool markers);

/// A line table's "line" records as (offset, LINE, file, file line).
std::vector<std::array<long, 4>> line_records(std::string_view table);

/// Hexadecimal words or bytes ("3B7C 0001", "B8 4E") as bytes; whitespace is ignored.
std::vector<std::uint8_t> parse_hex(const std::string& text, int bytes_per_item);

}  // namespace txl::golden
