// The compile program.  Start-up runs in a fixed order, because the
// development utility reads what is printed and users rely on which files
// exist after a failure: banner, switches, source, object file (made before
// anything is compiled), listing header, source text, scratch file, passes,
// then either the error summary or the object with its check word.
//
// Every output (object, listing, line table, scratch file) is written to a new file,
// created exclusively under a name of its own in the folder of its final
// name, and moved over the final name when the run ends; only a device or a
// FIFO at the final name is written where it is, and a file there that the
// user may not write is refused (platform/file_io.h).  So no file the run
// reads is emptied while it is read, a symlink in the way is replaced rather
// than written through, and two compiles in one folder never share a file.
// The code image is built in memory (Compiler::code) and written to the
// scratch file when the passes are done; the scratch file is what -X keeps
// as the dump, and it is made in the dump's folder.  A fatal stop leaves the
// files made so far as they are: the object empty, a partial listing, and
// the scratch file as "TXL$WORK.TMP".  The line table (-M) is written only
// by a successful compile: any other run leaves a file of its name as it was.
#include "compiler/driver.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <iterator>
#include <memory>
#include <new>
#include <ostream>
#include <random>
#include <sstream>
#include <string_view>
#include <system_error>

#include "common/crc16.h"
#include "compiler/compiler.h"
#include "compiler/diagnostics.h"
#include "compiler/emitter.h"
#include "compiler/line_table.h"
#include "compiler/macros.h"
#include "compiler/passes.h"
#include "compiler/source.h"
#include "platform/file_io.h"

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

// One output under construction: a new file made exclusively in the folder
// of its final name (O_EXCL: never an existing file, never through a
// symlink), moved over the final name by commit.  Removed when dropped
// uncommitted.  A device or FIFO at the final name is opened and written in
// place instead; commit and drop only close it.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { drop(); }

  // Makes the file beside `final_name`, or opens a device or FIFO there;
  // false when its folder takes none or the user may not write that name.
  bool create(const std::string& final_name) {
    switch (platform::output_target(final_name)) {
      case platform::OutputTarget::kRefused:
        return false;
      case platform::OutputTarget::kInPlace:
        file_.reset(platform::open_in_place(final_name));
        if (!file_) return false;
        path_ = final_name;
        in_place_ = true;
        return true;
      case platform::OutputTarget::kReplace:
        break;
    }
    const fs::path folder = fs::path(final_name).parent_path();
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      char unique[32];
      std::snprintf(unique, sizeof unique, ".txl-%08x.tmp", static_cast<unsigned>(random()));
      const std::string path = (folder / unique).string();
      file_.reset(platform::create_new_file(path));
      if (!file_) {
        if (errno == EEXIST) continue;
        return false;
      }
      path_ = path;
      return true;
    }
    return false;
  }

  bool made() const { return !path_.empty(); }
  std::FILE* get() const { return file_.get(); }

  // Closes the file and moves it to `name`.  False when it could not be
  // written (it is removed) or moved (it stays under its own name, for
  // another try, until dropped).
  bool commit(const std::string& name) {
    if (file_) {
      written_ = std::fflush(file_.get()) == 0;
      file_.reset();
    }
    if (!made() || !written_) {
      drop();
      return false;
    }
    if (!in_place_ && !platform::replace_file(path_, name)) return false;
    path_.clear();
    return true;
  }

  void drop() {
    file_.reset();
    if (made() && !in_place_) platform::remove_file(path_);
    path_.clear();
  }

 private:
  File file_;
  std::string path_;
  bool written_ = false;
  bool in_place_ = false;
};

// The outputs of one run and what becomes of them when it ends.
struct Outputs {
  OutputFile object;
  OutputFile listing;
  OutputFile line_table;  // committed only after a successful compile
  OutputFile scratch;
  OutputFile dump;                  // only for a dump written in place
  std::ostringstream listing_text;  // the listing, written out when the run ends
  std::string scratch_folder;       // where the scratch file is kept after a failure

  bool write_listing(Compiler& c) {
    if (listing.get() != nullptr) {
      const std::string text = listing_text.str();
      if (std::fwrite(text.data(), 1, text.size(), listing.get()) != text.size()) {
        listing.drop();
        return false;
      }
    }
    return listing.commit(c.settings.listing_name);
  }

  // After a fatal stop: the object empty, the listing as far as it got, the
  // scratch file under its own name.
  void keep_after_stop(Compiler& c) {
    if (object.made()) object.commit(c.settings.object_name);
    if (listing.made()) write_listing(c);
    if (scratch.made()) scratch.commit((fs::path(scratch_folder) / kScratchName).string());
    if (dump.made()) dump.commit(c.settings.dump_name);
  }
};

bool is_name_char(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

// On Linux a path may begin with "/", so "/" introduces a switch only in a
// switch's own shape: "/G", "/N", "/U", "/V", "/?", "/H" alone; "/L", "/M", "/O" or "/X"
// with a file name that holds no "/"; "/D" with a macro name and "=".
// Anything else is a path ("/data/pump.txl", "/Dir/x.txl").
bool slash_switch(const std::string& arg) {
  if (arg.size() < 2 || arg[0] != '/') return false;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])));
  const std::string_view rest = std::string_view(arg).substr(2);
  switch (letter) {
    case 'G':
    case 'N':
    case 'U':
    case 'V':
    case '?':
    case 'H':
      return rest.empty();
    case 'L':
    case 'M':
    case 'O':
    case 'X':
      return rest.find('/') == std::string_view::npos;
    case 'D': {
      std::size_t n = 0;
      while (n < rest.size() && is_name_char(rest[n])) ++n;
      return n > 0 && n < rest.size() && rest[n] == '=';
    }
    default:
      return false;
  }
}

// The switches and the source name, left to right.
void process_arguments(Compiler& c, const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!arg.starts_with('-') && !slash_switch(arg)) {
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
      case 'g':
      case 'G':
        c.settings.editor_diagnostics = true;
        break;
      case 'd':
      case 'D':
        define_from_switch(c, args, i);
        break;
      case 'l':
      case 'L':
        c.settings.listing_name = rest;
        break;
      case 'm':
      case 'M':
        c.settings.line_table_name = rest;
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
  File source(open_text_file(c, c.settings.source_name, opened_path, "Source file"));
  if (!source) {
    c.settings.source_name += ".txl";
    source.reset(open_text_file(c, c.settings.source_name, opened_path, "Source file"));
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
                            {"Dump", &c.settings.dump_name},
                            {"Line table", &c.settings.line_table_name}};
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

// An output may not be one of the include files either; they are known
// once the text is read, before any output has taken its name.
void check_output_names_against_includes(Compiler& c) {
  struct Output {
    const char* what;
    const std::string* name;
  };
  const Output outputs[] = {{"Object", &c.settings.object_name},
                            {"Listing", &c.settings.listing_name},
                            {"Dump", &c.settings.dump_name},
                            {"Line table", &c.settings.line_table_name}};
  for (std::size_t f = 1; f < c.source_files.size(); ++f) {
    for (const Output& output : outputs) {
      if (!output.name->empty() && same_file(*output.name, c.source_files[f].name)) {
        fatal(c, std::string(output.what) + " file would overwrite the include file: \"" + *output.name +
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

// The run from the source name on; `outputs` are made and written here and
// left to the caller to keep after a fatal stop.
int compile_source(Compiler& c, std::istream& in, Outputs& outputs) {
  if (c.settings.source_name.empty()) {
    outf(c, "Source file name? ");
    c.out->flush();
    std::getline(in, c.settings.source_name);
    if (c.settings.source_name.ends_with('\r')) c.settings.source_name.pop_back();
  }
  std::string source_path;
  File source = open_source(c, source_path);

  if (c.settings.object_name.empty()) {
    // Cut at the first "." of the file name, not of a folder ("./x.txl",
    // "../src/x.txl"); a leading "." of the file name is part of it.
    const std::string& name = c.settings.source_name;
    const std::size_t file_start = name.rfind('/') + 1;  // 0 without a folder
    c.settings.object_name = name.substr(0, name.find('.', file_start + 1)) + ".txc";
  }
  check_output_names(c, source_path);
  std::error_code ec;
  if (fs::is_directory(c.settings.object_name, ec) || !outputs.object.create(c.settings.object_name)) {
    fatal(c, "Can't open object file: \"" + c.settings.object_name + "\"\n");
  }

  if (!c.settings.listing_name.empty()) {
    if (fs::is_directory(c.settings.listing_name, ec) || !outputs.listing.create(c.settings.listing_name)) {
      fatal(c, "Can't open listing file: \"" + c.settings.listing_name + "\"\n");
    }
    c.listing = &outputs.listing_text;
    listf(c, ";\n; Source file: \"%s\", Object file: \"%s\"\n", c.settings.source_name.c_str(),
          c.settings.object_name.c_str());
    listf(c, ";\n; Veskaran R&D TXL Compiler Version: %s\n;\n", kBuildString);
  }
  if (!c.settings.line_table_name.empty() && (fs::is_directory(c.settings.line_table_name, ec) ||
                                              !outputs.line_table.create(c.settings.line_table_name))) {
    fatal(c, "Can't open line table file: \"" + c.settings.line_table_name + "\"\n");
  }

  read_source(c, source.get(), source_path);
  source.reset();
  try {
    check_output_names_against_includes(c);
  } catch (const FatalStop&) {
    // Refused before anything of those names was touched: nothing is kept.
    outputs.object.drop();
    outputs.listing.drop();
    outputs.line_table.drop();
    throw;
  }
  outf(c, "Read in %d characters.\n", static_cast<int>(c.cased_text.size()));
  make_upper_text(c);
  c.cursor = 0;
  c.line = 1;
  c.code_position = 0;

  // The scratch file goes where the dump will be, so that it can be moved
  // there; it falls back on the current folder.  A dump that is a device or
  // FIFO is opened now and written at the end, the scratch file kept in the
  // current folder; one the user may not write is refused.
  if (!c.settings.dump_name.empty()) {
    const platform::OutputTarget dump = platform::output_target(c.settings.dump_name);
    if (dump == platform::OutputTarget::kRefused ||
        (dump == platform::OutputTarget::kInPlace && !outputs.dump.create(c.settings.dump_name))) {
      fatal(c, "Can't open dump file: \"" + c.settings.dump_name + "\"\n");
    }
  }
  if (!outputs.dump.made()) outputs.scratch_folder = fs::path(c.settings.dump_name).parent_path().string();
  if (!outputs.scratch.create((fs::path(outputs.scratch_folder) / kScratchName).string())) {
    outputs.scratch_folder.clear();
    if (!outputs.scratch.create(kScratchName)) {
      fatal(c, std::string("Can't create scratch file: \"") + kScratchName + "\"\n");
    }
  }
  c.oversize_line = 0;

  const int errors = run_passes(c);
  if (c.listing != nullptr && !outputs.write_listing(c)) {
    fatal(c, "Can't write file: \"" + c.settings.listing_name + "\"\n");
  }
  c.listing = nullptr;
  if (errors > 0) {
    outputs.scratch.drop();
    if (!outputs.object.commit(c.settings.object_name)) {
      fatal(c, "Can't write file: \"" + c.settings.object_name + "\"\n");
    }
    outf(c,
         errors == 1 ? "%d error detected. No object generated.\n"
                     : "%d errors detected. No object generated.\n",
         errors);
    return 1;
  }

  if (c.code_position > kMaxCodeBytes) report_warning(c, c.oversize_line, ErrorCode::kObjectCodeTooLarge);
  outf(c, "Successful compile. Object length %u words\n", static_cast<unsigned>(c.code_position / 2 + 1));
  const std::span<const std::uint8_t> image(c.code.data(), c.code_position);
  write_bytes(c, outputs.scratch.get(), image, kScratchName);
  write_bytes(c, outputs.object.get(), make_object(image), c.settings.object_name);
  if (!outputs.object.commit(c.settings.object_name)) {
    fatal(c, "Can't write file: \"" + c.settings.object_name + "\"\n");
  }
  if (outputs.line_table.made()) {
    const std::string table = format_line_table(c);
    write_bytes(c, outputs.line_table.get(),
                {reinterpret_cast<const std::uint8_t*>(table.data()), table.size()},
                c.settings.line_table_name);
    if (!outputs.line_table.commit(c.settings.line_table_name)) {
      fatal(c, "Can't write file: \"" + c.settings.line_table_name + "\"\n");
    }
  }
  if (outputs.dump.made()) {
    write_bytes(c, outputs.dump.get(), image, c.settings.dump_name);
    outputs.dump.commit(c.settings.dump_name);
    outputs.scratch.drop();
  } else if (!c.settings.dump_name.empty() && !outputs.scratch.commit(c.settings.dump_name)) {
    // Replaces an earlier dump of that name; when the move fails (a folder
    // of that name) the scratch file stays as "TXL$WORK.TMP" and the object
    // is complete anyway.
    outputs.scratch.commit((fs::path(outputs.scratch_folder) / kScratchName).string());
  }
  return 0;
}

int run(Compiler& c, const std::vector<std::string>& args, std::istream& in) {
  outf(c, "Veskaran TXL Compiler %s  Copyright Veskaran R&D\n", kBuildString);
  process_arguments(c, args);
  Outputs outputs;
  try {
    return compile_source(c, in, outputs);
  } catch (...) {
    c.listing = nullptr;
    outputs.keep_after_stop(c);
    throw;
  }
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

int compile_main(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& diagnostics) {
  Compiler c(out);
  c.diagnostics = &diagnostics;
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
