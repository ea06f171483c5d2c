// The compile program.  Start-up runs in a fixed order, because the
// development utility reads what is printed and users rely on which files
// exist after a failure: banner, switches, source, object file (created
// before anything is compiled), listing header, source text, scratch file,
// passes, then either the error summary or the object with its check word.
//
// The code image is built in memory (Compiler::code) and written to the
// scratch file "TXL$WORK.TMP" when the passes are done; the scratch file is
// what -X keeps as the dump.  A fatal stop anywhere leaves the files made so
// far as they are (the emptied object, a partial listing, the scratch file).
#include "compiler/driver.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <memory>
#include <new>
#include <ostream>
#include <system_error>

#include "common/crc16.h"
#include "compiler/compiler.h"
#include "compiler/diagnostics.h"
#include "compiler/emitter.h"
#include "compiler/macros.h"
#include "compiler/passes.h"
#include "compiler/source.h"

namespace txl::compiler {

namespace {

namespace fs = std::filesystem;

constexpr const char* kScratchName = "TXL$WORK.TMP";

constexpr const char* kUsage =
    "\n"
    "Parameters:\n"
    "  Source file name.  If no extension supplied, .TXL is assumed.\n"
    "\n"
    "Switches:\n"
    "  -D<macro>=<def> Equivalent to a DEFINE statement in the source.\n"
    "  -L<file>        Specify a listing file name.  Default is no listing.\n"
    "  -O<file>        Specify object file name.  Default is <sourcename>.TXC\n"
    "  -N              Don't supply line number on halt.  This saves memory.\n"
    "  -U              Perform integer arithmetic unsigned.  Default is signed.\n"
    "  -V              Verbose compilation with information messages.\n"
    "  -X<file>        Object code dump file.  Default is no dump.\n"
    "  -?              This usage information.\n";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The switches and the source name, left to right.
void process_arguments(Compiler& c, const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!arg.starts_with('-') && !arg.starts_with('/')) {
      if (!c.settings.source_name.empty()) fatal(c, "Unexpected parameter: \"" + arg + "\"\n");
      c.settings.source_name = arg;
      continue;
    }
    const char letter = arg.size() > 1 ? arg[1] : '\0';
    const std::string rest = arg.size() > 2 ? arg.substr(2) : std::string();
    switch (letter) {
      case '?':
      case 'h':
      case 'H':
        fatal(c, kUsage);
      case 'd':
      case 'D':
        define_from_switch(c, args, i);
        break;
      case 'l':
      case 'L':
        c.settings.listing_name = rest;
        break;
      case 'n':
      case 'N':
        c.settings.no_line_numbers = true;
        break;
      case 'o':
      case 'O':
        c.settings.object_name = rest;
        break;
      case 'u':
      case 'U':
        c.settings.unsigned_arithmetic = true;
        break;
      case 'v':
      case 'V':
        c.settings.verbose = true;
        break;
      case 'x':
      case 'X':
        c.settings.dump_name = rest;
        break;
      default:
        fatal(c, "Unknown switch: \"" + arg + "\"\n");
    }
  }
}

// Opens the source as named, else with ".txl" appended; the name that opened
// is the one every later message uses.
File open_source(Compiler& c, std::string& opened_path) {
  File source(open_text_file(c.settings.source_name, opened_path));
  if (!source) {
    c.settings.source_name += ".txl";
    source.reset(open_text_file(c.settings.source_name, opened_path));
  }
  if (!source) fatal(c, "Can't open source file: \"" + c.settings.source_name + "\"\n");
  return source;
}

// Whether two names lead to one file, existing or not.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  const fs::path pa = fs::weakly_canonical(a, ec);
  if (ec) return false;
  const fs::path pb = fs::weakly_canonical(b, ec);
  return !ec && pa == pb;
}

// The files a run writes must be neither the source nor one another: the
// object and listing are emptied when created and the dump is moved over
// whatever has its name, so a mistaken switch would destroy the program or
// leave a wrong object.
void check_output_names(Compiler& c, const std::string& source_path) {
  struct Output {
    const char* what;
    const std::string* name;
  };
  const std::string scratch = kScratchName;
  const Output outputs[] = {{"Scratch", &scratch},
                            {"Object", &c.settings.object_name},
                            {"Listing", &c.settings.listing_name},
                            {"Dump", &c.settings.dump_name}};
  for (std::size_t i = 0; i < std::size(outputs); ++i) {
    const std::string& name = *outputs[i].name;
    if (name.empty()) continue;
    if (same_file(name, source_path)) {
      fatal(c, std::string(outputs[i].what) + " file would overwrite the source file: \"" + name + "\"\n");
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (!outputs[j].name->empty() && same_file(name, *outputs[j].name)) {
        std::string other = outputs[j].what;
        for (char& ch : other) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        fatal(c, std::string(outputs[i].what) + " file would overwrite the " + other + " file: \"" + name +
                     "\"\n");
      }
    }
  }
}

void write_bytes(Compiler& c, std::FILE* file, std::span<const std::uint8_t> bytes, const std::string& name) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    fatal(c, "Can't write file: \"" + name + "\"\n");
  }
}

int run(Compiler& c, const std::vector<std::string>& args, std::istream& in) {
  outf(c, "Veskaran TXL Compiler %s  Copyright Veskaran R&D\n", kBuildString);
  process_arguments(c, args);
  if (c.settings.source_name.empty()) {
    outf(c, "Source file name? ");
    c.out->flush();
    std::getline(in, c.settings.source_name);
    if (c.settings.source_name.ends_with('\r')) c.settings.source_name.pop_back();
  }
  std::string source_path;
  File source = open_source(c, source_path);

  if (c.settings.object_name.empty()) {
    const std::string& name = c.settings.source_name;
    c.settings.object_name = name.substr(0, name.find('.')) + ".txc";
  }
  check_output_names(c, source_path);
  File object(std::fopen(c.settings.object_name.c_str(), "wb"));
  if (!object) fatal(c, "Can't open object file: \"" + c.settings.object_name + "\"\n");

  std::ofstream listing;
  if (!c.settings.listing_name.empty()) {
    listing.open(c.settings.listing_name, std::ios::binary | std::ios::trunc);
    if (!listing) fatal(c, "Can't open listing file: \"" + c.settings.listing_name + "\"\n");
    c.listing = &listing;
    listf(c, ";\n; Source file: \"%s\", Object file: \"%s\"\n", c.settings.source_name.c_str(),
          c.settings.object_name.c_str());
    listf(c, ";\n; Veskaran R&D TXL Compiler Version: %s\n;\n", kBuildString);
  }

  read_source(c, source.get(), source_path);
  source.reset();
  outf(c, "Read in %zu characters.\n", c.cased_text.size());
  make_upper_text(c);
  c.cursor = 0;
  c.line = 1;
  c.code_position = 0;

  File scratch(std::fopen(kScratchName, "w+b"));
  if (!scratch) fatal(c, std::string("Can't create scratch file: \"") + kScratchName + "\"\n");
  c.oversize_line = 0;

  const int errors = run_passes(c);
  listing.close();
  if (errors > 0) {
    scratch.reset();
    std::remove(kScratchName);
    outf(c,
         errors == 1 ? "%d error detected. No object generated.\n"
                     : "%d errors detected. No object generated.\n",
         errors);
    return 1;
  }

  if (c.code_position > kMaxCodeBytes) {
    outf(c, "%s(%d) : warning %d %s\n", c.settings.source_name.c_str(), c.oversize_line,
         error_number(ErrorCode::kObjectCodeTooLarge),
         std::string(error_message(ErrorCode::kObjectCodeTooLarge)).c_str());
  }
  outf(c, "Successful compile. Object length %u words\n", static_cast<unsigned>(c.code_position / 2 + 1));
  const std::span<const std::uint8_t> image(c.code.data(), c.code_position);
  write_bytes(c, scratch.get(), image, kScratchName);
  write_bytes(c, object.get(), make_object(image), c.settings.object_name);
  const bool scratch_written = std::fflush(scratch.get()) == 0;
  const bool object_written = std::fflush(object.get()) == 0;
  scratch.reset();
  object.reset();
  if (!object_written) fatal(c, "Can't write file: \"" + c.settings.object_name + "\"\n");

  if (!c.settings.dump_name.empty() && scratch_written) {
    // Replaces an earlier dump of that name; when the move fails the scratch
    // file stays under its own name and the object is complete anyway.
    std::error_code ec;
    fs::rename(kScratchName, c.settings.dump_name, ec);
  } else {
    std::remove(kScratchName);
  }
  return 0;
}

}  // namespace

std::vector<std::uint8_t> make_object(std::span<const std::uint8_t> image) {
  std::vector<std::uint8_t> object;
  object.reserve(image.size() + 2);
  std::uint16_t crc = kCrc16Initial;
  for (std::size_t i = 0; i + 1 < image.size(); i += 2) {
    const std::uint8_t high = image[i];
    const std::uint8_t low = image[i + 1];
    object.push_back(low);
    object.push_back(high);
    crc = crc16_update(crc16_update(crc, high), low);
  }
  object.push_back(static_cast<std::uint8_t>(crc >> 8));
  object.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  return object;
}

int compile_main(const std::vector<std::string>& args, std::istream& in, std::ostream& out) {
  Compiler c(out);
  try {
    return run(c, args, in);
  } catch (const FatalStop&) {
    return 1;
  } catch (const std::bad_alloc&) {
    // Outside a statement (where it is error 38) there is nowhere to go on.
    out << error_message(ErrorCode::kOutOfMemory) << "\n";
    return 1;
  }
}

}  // namespace txl::compiler
