// Files from outside: object files of any length and content for the
// download, setup files of random bytes for the development utility.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "download/download.h"
#include "download/object_file.h"
#include "utility/setup_record.h"

namespace txl {
namespace {

using download::DownloadResult;

std::FILE* file_of(const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::tmpfile();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

std::vector<std::uint16_t> words_of(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint16_t> words;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    words.push_back(static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8));
  return words;
}

// Read in pieces of random size with at_end asked in between: the words are
// the file's byte pairs, low byte first, and a last odd byte is left out.
TEST(ObjectInput, AnyLengthReadsAsItsWholeWords) {
  std::mt19937 rng(3);
  for (int run = 0; run < 300; ++run) {
    std::vector<std::uint8_t> bytes(run < 6 ? run : rng() % 3000);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
    download::ObjectFile object(file_of(bytes));
    std::vector<std::uint16_t> read;
    for (int guard = 0; guard < 10000; ++guard) {
      if (rng() % 3 == 0 && object.at_end()) break;
      std::uint16_t block[130];
      const std::size_t want = rng() % 130;
      const std::size_t n = object.read_words(block, want);
      ASSERT_LE(n, want);
      read.insert(read.end(), block, block + n);
      if (want > 0 && n == 0) break;
    }
    EXPECT_TRUE(object.at_end());
    EXPECT_EQ(read, words_of(bytes)) << bytes.size() << " bytes";
  }
}

// A module that keeps every write in order and is always halted.
class Recorder final : public download::RegisterAccess {
 public:
  int read(int, int count, std::uint16_t* words) override {
    std::fill(words, words + count, 0);
    return count;
  }
  int write(int first, int count, const std::uint16_t* words) override {
    writes.push_back({first, std::vector<std::uint16_t>(words, words + count)});
    return count;
  }
  std::string error_text() override { return "no error"; }
  std::vector<std::pair<int, std::vector<std::uint16_t>>> writes;
};

class Quiet final : public download::DownloadFrontEnd {
 public:
  bool flexible_status_missing(int, int) override { return true; }
  void status_location(int) override {}
  void sending(int, int) override {}
  bool continue_in_channel(int) override { return true; }
  void continuing(int) override {}
  void transmitted(int n) override { transmitted_words = n; }
  void starting(int) override {}
  void autostart_missing() override {}
  void halt_failed(int, const std::string&) override {}
  void write_failed(const std::string&) override {}
  void too_long() override { too_long_seen = true; }
  void checking(int, int) override {}
  void verify_failed(const std::string&) override {}
  int transmitted_words = -1;
  bool too_long_seen = false;
};

// Objects of random content and length, odd and even, up to past what four
// channels hold: every word reaches the program registers in order, the
// length written is the file's whole words, and an object too long for the
// channels left is refused as too long.
TEST(ObjectInput, DownloadSendsEveryWordOrRefusesTooLong) {
  std::mt19937 rng(11);
  const std::size_t fixed[] = {0, 1, 2, 3, 9998, 9999, 10000, 10001, 39997, 39998, 39999, 40000, 40001};
  for (int run = 0; run < 60; ++run) {
    const std::size_t size = run < 13 ? fixed[run] : rng() % 45000;
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
    const int channel = run < 13 ? 1 : 1 + static_cast<int>(rng() % 4);
    download::ObjectFile object(file_of(bytes));
    Recorder module;
    Quiet ui;
    download::DownloadSettings settings;
    settings.channel = channel;
    settings.status_register = 2 * channel;
    settings.variant = rng() % 2 ? download::kLoaderVariant : download::kUtilityVariant;
    settings.verify = false;  // the recorder keeps nothing to read back
    const DownloadResult result = download::run_download(module, object, settings, ui);

    const std::vector<std::uint16_t> words = words_of(bytes);
    const std::size_t room = 4999 + 5000 * static_cast<std::size_t>(4 - channel);
    std::vector<std::uint16_t> code;
    std::size_t last_length_write = module.writes.size();
    for (std::size_t i = 0; i < module.writes.size(); ++i) {
      if (module.writes[i].first == download::kLengthRegister && module.writes[i].second.size() == 1)
        last_length_write = i;
    }
    for (std::size_t i = 0; i < module.writes.size(); ++i) {
      const auto& [first, values] = module.writes[i];
      if (first < download::kLengthRegister || first >= download::kEndCodeRegister) continue;
      if (result == DownloadResult::kDone && i == last_length_write) continue;
      code.insert(code.end(), values.begin(), values.end());
    }
    if (words.size() <= room) {
      ASSERT_EQ(result, DownloadResult::kDone) << size << " bytes, channel " << channel;
      EXPECT_EQ(ui.transmitted_words, static_cast<int>(words.size()));
      EXPECT_EQ(module.writes[last_length_write].second[0], static_cast<std::uint16_t>(2 * words.size()));
      EXPECT_EQ(code, words) << size << " bytes, channel " << channel;
    } else {
      ASSERT_EQ(result, DownloadResult::kTooLong) << size << " bytes, channel " << channel;
      EXPECT_TRUE(ui.too_long_seen);
      EXPECT_EQ(code, std::vector<std::uint16_t>(words.begin(), words.begin() + room));
    }
  }
}

// Setup files of random bytes: the texts always end inside their fields,
// the route never has more than its eight drops, and the record decoded
// once stays the same through any number of saves and loads.
TEST(SetupInput, RandomFilesDecodeInsideTheirFields) {
  std::mt19937 rng(148);
  for (int run = 0; run < 5000; ++run) {
    utility::SetupBytes bytes;
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng());
    const utility::SetupRecord r = utility::DecodeSetupRecord(bytes);
    EXPECT_LE(strnlen(r.editor_path, sizeof r.editor_path), utility::kEditorPathLength);
    EXPECT_LE(strnlen(r.tcp_host, sizeof r.tcp_host), utility::kTcpHostLength);
    EXPECT_LE(r.route_count, utility::kRouteDrops);
    EXPECT_EQ(utility::DecodeSetupRecord(utility::EncodeSetupRecord(r)), r) << run;
  }
}

}  // namespace
}  // namespace txl
