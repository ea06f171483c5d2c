// Runs every golden case of tests/compiler/cases (see golden.h) through the
// real compile program, one test per case file.
#include "tests/compiler/golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/crc16.h"
#include "tests/disasm/disasm_check.h"

namespace txl::golden {
namespace {

namespace fs = std::filesystem;

// The case names: the stems of the case files.
std::vector<std::string> case_files() {
  std::vector<std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(TXL_GOLDEN_CASES)) {
    if (e.path().extension() == ".case") files.push_back(e.path().stem().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string hex_bytes(const std::string& bytes) {
  std::ostringstream out;
  for (unsigned char b : bytes) {
    char item[4];
    std::snprintf(item, sizeof item, "%02X ", b);
    out << item;
  }
  return out.str();
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Every line of `wanted` must appear in `text`, in this order.
void expect_lines_in_order(const std::string& what, const std::string& text, const std::string& wanted) {
  std::istringstream want(wanted);
  std::string line;
  std::size_t from = 0;
  while (std::getline(want, line)) {
    std::size_t at = from;
    bool found = false;
    while (at <= text.size()) {
      const std::size_t end = text.find('\n', at);
      const std::string candidate = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (candidate == line) {
        found = true;
        from = end == std::string::npos ? text.size() + 1 : end + 1;
        break;
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
    ASSERT_TRUE(found) << what << " lacks (in order) the line \"" << line << "\"\nin:\n" << text;
  }
}

// The listing without its driver header: from the first line not starting with ";".
std::string listing_body(const std::string& listing) {
  std::size_t at = 0;
  while (at < listing.size() && listing[at] == ';') {
    const std::size_t end = listing.find('\n', at);
    if (end == std::string::npos) return {};
    at = end + 1;
  }
  return listing.substr(at);
}

std::string find_name(const std::vector<std::string>& args, char letter, const std::string& fallback) {
  std::string name = fallback;
  for (const std::string& a : args) {
    if (a.size() >= 2 && (a[0] == '-' || a[0] == '/') &&
        std::toupper(static_cast<unsigned char>(a[1])) == letter) {
      name = a.substr(2);
    }
  }
  return name;
}

// The code image of an object: the words high byte first, no check word.
std::vector<std::uint8_t> image_of_object(const std::string& object) {
  std::vector<std::uint8_t> image;
  for (std::size_t i = 0; i + 3 < object.size(); i += 2) {
    image.push_back(static_cast<std::uint8_t>(object[i + 1]));
    image.push_back(static_cast<std::uint8_t>(object[i]));
  }
  return image;
}

// A successful run once more with a line table asked for: every file the
// first run left is the same byte for byte, the table is the one file more,
// and it agrees with the code and the listing.
void expect_same_run_with_line_table(const Case& c, const fs::path& dir, std::vector<std::string> args,
                                     const CompilerRun& first, const std::string& object_name,
                                     const std::string& listing_name) {
  const bool markers = std::none_of(args.begin(), args.end(), [](const std::string& a) {
    return a.size() == 2 && (a[0] == '-' || a[0] == '/') &&
           std::toupper(static_cast<unsigned char>(a[1])) == 'N';
  });
  args.push_back("-Mgolden.lines");
  const CompilerRun run = run_compiler(TXL_COMPILE_PROGRAM, dir.string() + "-lines", c, args);
  ASSERT_EQ(run.output, first.output);
  ASSERT_TRUE(run.files.contains("golden.lines")) << run.output;
  EXPECT_EQ(run.files.size(), first.files.size() + 1);
  for (const auto& [name, content] : first.files) {
    ASSERT_TRUE(run.files.contains(name)) << name;
    EXPECT_TRUE(run.files.at(name) == content) << name << " differs with -M";
  }
  const std::string listing = first.files.contains(listing_name) ? first.files.at(listing_name) : "";
  EXPECT_EQ(check_line_table(run.files.at("golden.lines"), listing,
                             image_of_object(first.files.at(object_name)), markers),
            "")
      << run.files.at("golden.lines");
}

class Golden : public testing::TestWithParam<std::string> {};

TEST_P(Golden, Case) {
  const Case c = parse_case(fs::path(TXL_GOLDEN_CASES) / (GetParam() + ".case"));
  const std::vector<std::string> args = harness_args(c);
  const fs::path dir = fs::temp_directory_path() / ("txl-golden-" + std::to_string(getpid())) / c.name;
  // The run's directory stays behind only when the case fails, to look at.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      if (!testing::Test::HasFailure()) fs::remove_all(dir.parent_path(), ec);
    }
  } cleanup{dir};
  const CompilerRun run = run_compiler(TXL_COMPILE_PROGRAM, dir, c, args);

  if (c.status) {
    EXPECT_EQ(run.status, *c.status) << run.output;
  }
  const std::size_t banner_end = run.output.find('\n');
  ASSERT_TRUE(run.output.starts_with("Veskaran TXL Compiler 11Dec2003  ")) << run.output;
  const std::string output = run.output.substr(banner_end + 1);
  if (c.output) {
    EXPECT_EQ(output, *c.output);
  }
  if (c.output_has) expect_lines_in_order("standard output", output, *c.output_has);

  for (const std::string& f : c.exists) {
    EXPECT_TRUE(run.files.contains(f)) << f << " should exist";
  }
  for (const std::string& f : c.absent) {
    EXPECT_FALSE(run.files.contains(f)) << f << " should not exist";
  }

  const std::string listing_name = find_name(args, 'L', "");
  const std::string dump_name = find_name(args, 'X', "");
  std::string listing;
  if (!listing_name.empty() && run.files.contains(listing_name)) listing = run.files.at(listing_name);
  if (c.listing) {
    EXPECT_EQ(c.listing->starts_with(";") ? listing : listing_body(listing), *c.listing);
  }
  if (c.listing_has) expect_lines_in_order("the listing", listing, *c.listing_has);

  std::string dump;
  if (!dump_name.empty() && run.files.contains(dump_name)) dump = run.files.at(dump_name);
  if (c.code) {
    EXPECT_EQ(hex_bytes(dump), hex_bytes(as_text(parse_hex(*c.code, 2))));
  }

  // The object file: the name the compiler derives or was given.
  const std::string& source = c.source_name;
  const std::string object_name = !c.object_file.empty()
                                      ? c.object_file
                                      : find_name(args, 'O', source.substr(0, source.find('.')) + ".txc");
  const bool success = output.find("Successful compile.") != std::string::npos;
  const std::string object = run.files.contains(object_name) ? run.files.at(object_name) : std::string();
  if (c.object) {
    EXPECT_EQ(hex_bytes(object), hex_bytes(as_text(parse_hex(*c.object, 1))));
  }
  if (!success) return;

  if (!dump_name.empty() && run.files.contains(dump_name)) {
    // The object is the dump's words low byte first, then the check word; the
    // CRC over the module's image of code and check word comes out zero.
    ASSERT_EQ(object.size(), dump.size() + 2);
    std::vector<std::uint8_t> module_image;
    for (std::size_t i = 0; i + 1 < object.size(); i += 2) {
      module_image.push_back(static_cast<std::uint8_t>(object[i + 1]));
      module_image.push_back(static_cast<std::uint8_t>(object[i]));
    }
    EXPECT_EQ(std::string(module_image.begin(), module_image.end() - 2), dump);
    EXPECT_EQ(crc16(module_image), 0) << "check word of " << object_name;
    if (!listing.empty()) {
      const std::vector<std::uint8_t> image(dump.begin(), dump.end());
      EXPECT_EQ(disasm::check_listing(c.name, listing, image), "");
    }
  }
  if (run.files.contains(object_name))
    expect_same_run_with_line_table(c, dir, args, run, object_name, listing_name);
}

std::string case_name(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, testing::ValuesIn(case_files()), case_name);

// Every program under examples/ compiles without errors, in a copy of the
// folder (its includes are relative to it), and its listing matches its code.
class Example : public testing::TestWithParam<std::string> {};

std::vector<std::string> example_files() {
  std::vector<std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(TXL_EXAMPLES)) {
    if (e.path().extension() == ".txl") files.push_back(e.path().stem().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST_P(Example, Compiles) {
  Case c;
  c.name = GetParam();
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(TXL_EXAMPLES)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    c.files[fs::relative(e.path(), TXL_EXAMPLES).string()] = text.str();
  }
  const fs::path dir = fs::temp_directory_path() / ("txl-example-" + std::to_string(getpid())) / c.name;
  const CompilerRun run =
      run_compiler(TXL_COMPILE_PROGRAM, dir, c, {c.name + ".txl", "-Lexample.lst", "-Xexample.dmp"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Successful compile."), std::string::npos) << run.output;
  const std::string& dump = run.files.at("example.dmp");
  EXPECT_EQ(disasm::check_listing(c.name, run.files.at("example.lst"),
                                  std::vector<std::uint8_t>(dump.begin(), dump.end())),
            "");
  expect_same_run_with_line_table(c, dir, {c.name + ".txl", "-Lexample.lst", "-Xexample.dmp"}, run,
                                  c.name + ".txc", "example.lst");
  std::error_code ec;
  if (!HasFailure()) fs::remove_all(dir.parent_path(), ec);
}

INSTANTIATE_TEST_SUITE_P(Examples, Example, testing::ValuesIn(example_files()), case_name);

}  // namespace
}  // namespace txl::golden
