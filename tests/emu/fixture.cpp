#include "tests/emu/fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/crc16.h"
#include "compiler/driver.h"

namespace txl::testing {

std::vector<std::uint16_t> compile_words(const std::string& source,
                                         const std::vector<std::string>& switches) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/txl-emu-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) {
    ADD_FAILURE() << "no temporary folder";
    return {};
  }
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  std::ofstream("prog.txl") << source;
  std::vector<std::string> args = switches;
  args.push_back("prog.txl");
  std::istringstream in;
  std::ostringstream out;
  const int status = compiler::compile_main(args, in, out);
  std::vector<std::uint16_t> words;
  std::ifstream obj("prog.txc", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(obj)), std::istreambuf_iterator<char>());
  fs::current_path(old);
  fs::remove_all(dir);
  EXPECT_EQ(status, 0) << out.str();
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    words.push_back(static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                               static_cast<std::uint8_t>(bytes[i + 1]) << 8));
  return words;
}

std::vector<std::uint16_t> with_check_word(std::vector<std::uint16_t> code) {
  std::uint16_t crc = kCrc16Initial;
  for (std::uint16_t w : code)
    crc = crc16_update(crc16_update(crc, static_cast<std::uint8_t>(w >> 8)), static_cast<std::uint8_t>(w));
  // As the object file holds it: its bytes exchanged, so that memory holds
  // the low byte first.
  code.push_back(static_cast<std::uint16_t>(crc << 8 | crc >> 8));
  return code;
}

VirtualModule::VirtualModule(const sim::ModuleConfig& config) : store_(config), link_(store_, log_) {
  if (const char* path = std::getenv("TXL_EMU_TEST_LOG")) log_.open(path);
  emu::ModuleOptions options;
  options.virtual_time = true;
  options.link_port = {false, false, false, false};
  std::string error;
  if (!link_.open(options, error)) ADD_FAILURE() << error;
}

VirtualModule::~VirtualModule() = default;

void VirtualModule::load(int channel, const std::string& source, const std::vector<std::string>& switches) {
  load_words(channel, compile_words(source, switches));
}

void VirtualModule::load_words(int channel, const std::vector<std::uint16_t>& words, bool start) {
  sim::load_program(store_, channel, words, start);
}

void VirtualModule::send(int port, const std::string& bytes) {
  link_.module()->receive(port, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string VirtualModule::sent(int port) const {
  const std::vector<std::uint8_t> b = link_.sent(port);
  return {b.begin(), b.end()};
}

void VirtualModule::set(int r, std::uint16_t v) { store_.write(r, std::span<const std::uint16_t>(&v, 1)); }

float VirtualModule::freg(int r) const {
  return std::bit_cast<float>(static_cast<std::uint32_t>(store_.get(r + 1)) << 16 | store_.get(r));
}

}  // namespace txl::testing
