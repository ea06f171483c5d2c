// The whole-file routines on the system they are built for (under wine for
// the Windows build): bytes come back exactly as written, CR LF pairs and
// Ctrl-Z included; a new output never takes an existing name; a finished
// output replaces the file under its name; UTF-8 names are names.
#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace txl::platform {
namespace {

namespace fs = std::filesystem;

struct FileIo : testing::Test {
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Built as text: fs::path would take a narrow name in the system's code
  // page on Windows, not as UTF-8.
  std::string path(const std::string& name) const { return dir.string() + "/" + name; }
  void write_new(const std::string& name, const std::string& bytes) const {
    std::FILE* f = create_new_file(path(name));
    ASSERT_NE(f, nullptr) << name;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
  }
  std::string read(const std::string& name) const {
    FileKind kind;
    std::FILE* f = open_regular_file(path(name), kind);
    EXPECT_EQ(kind, FileKind::kRegular) << name;
    if (f == nullptr) return "(none)";
    std::string bytes;
    char chunk[256];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
    std::fclose(f);
    return bytes;
  }

  fs::path dir = fs::temp_directory_path() / ("txl-file-io-" + std::to_string(std::random_device{}()));
};

TEST_F(FileIo, BytesComeBackAsWritten) {
  const char raw[] =
      "R[1] = 1\r\nR[2] = 2\n\x1a"
      "R[3] = 3\r\r\n\0\xff";  // a NUL byte inside
  const std::string bytes(raw, sizeof raw - 1);
  write_new("prog.txl", bytes);
  EXPECT_EQ(fs::file_size(dir / "prog.txl"), bytes.size());
  EXPECT_EQ(read("prog.txl"), bytes);
}

TEST_F(FileIo, NewFileNeverTakesAnExistingName) {
  write_new("prog.txc", "old");
  errno = 0;
  EXPECT_EQ(create_new_file(path("prog.txc")), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read("prog.txc"), "old");
}

TEST_F(FileIo, ReplaceTakesTheNameOfAnExistingFile) {
  write_new("prog.txc", "old object");
  write_new("new.tmp", "new");
  ASSERT_TRUE(replace_file(path("new.tmp"), path("prog.txc")));
  EXPECT_EQ(read("prog.txc"), "new");
  EXPECT_FALSE(fs::exists(dir / "new.tmp"));
  EXPECT_FALSE(replace_file(path("new.tmp"), path("prog.txc")));
  EXPECT_TRUE(remove_file(path("prog.txc")));
  EXPECT_FALSE(remove_file(path("prog.txc")));
}

TEST_F(FileIo, KindsOfWhatIsNotARegularFile) {
  FileKind kind;
  EXPECT_EQ(open_regular_file(path("absent.txl"), kind), nullptr);
  EXPECT_EQ(kind, FileKind::kMissing);
  fs::create_directory(dir / "folder.txl");
  EXPECT_EQ(open_regular_file(path("folder.txl"), kind), nullptr);
  EXPECT_EQ(kind, FileKind::kDirectory);
}

TEST_F(FileIo, NamesAreUtf8) {
  const std::string name =
      "Pr\xc3\xbc"
      "fstand-\xe2\x82\xac.txl";  // "Prüfstand-€.txl"
  write_new(name, "R[1] = 1\n");
  EXPECT_EQ(read(name), "R[1] = 1\n");
  std::vector<std::string> names;  // as the system spells them, in UTF-8
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::u8string utf8 = entry.path().filename().u8string();
    names.emplace_back(reinterpret_cast<const char*>(utf8.data()), utf8.size());
  }
  EXPECT_EQ(names, std::vector<std::string>{name});
  // open_file takes the same name, for reading and for writing.
  std::FILE* f = open_file(path(name), "ab");
  ASSERT_NE(f, nullptr);
  std::fputs("R[2] = 2\n", f);
  std::fclose(f);
  f = open_file(path(name), "rb");
  ASSERT_NE(f, nullptr);
  char text[32] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text - 1, f), 18u);
  std::fclose(f);
  EXPECT_STREQ(text, "R[1] = 1\nR[2] = 2\n");
  EXPECT_EQ(open_file(path("none-\xc3\xbc"), "rb"), nullptr);
}

}  // namespace
}  // namespace txl::platform
