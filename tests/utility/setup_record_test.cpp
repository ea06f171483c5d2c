// The setup record against byte-exact fixtures of the file layout.
#include "utility/setup_record.h"

#include <gtest/gtest.h>

#include <cstring>

namespace txl::utility {
namespace {

// The default record as it must appear in TXLSW.STP, written out by offset.
SetupBytes DefaultFixture() {
  SetupBytes b{};
  b[0] = 1;    // Sy/Max COM:
  b[6] = 13;   // 9600 baud
  b[8] = 1;    // 8 data bits
  b[12] = 1;   // EVEN
  b[40] = 13;  // terminal 9600
  b[42] = 1;   // terminal 8 data bits
  std::memcpy(&b[48], "EDIT.COM", 8);
  b[92] = 1;      // status registers NO
  b[94] = 20;     // 20 rows
  b[96] = 1;      // from register 1
  b[98] = 1;      // identify NO
  b[102] = 0xF4;  // timeout 500
  b[103] = 0x01;
  b[104] = 0xF6;  // TCP port 502
  b[105] = 0x01;
  return b;
}

TEST(SetupRecord, DefaultRecordBytes) {
  EXPECT_EQ(EncodeSetupRecord(DefaultSetupRecord("TXLSW.STP")), DefaultFixture());
}

TEST(SetupRecord, KX52JDefaultDiffersInRouteAndTcpPort) {
  SetupBytes expected = DefaultFixture();
  expected[16] = 1;      // one drop
  expected[18] = 201;    // drop 201
  expected[104] = 0xF8;  // TCP port 504
  EXPECT_EQ(EncodeSetupRecord(DefaultSetupRecord("KX52J.STP")), expected);
  EXPECT_EQ(EncodeSetupRecord(DefaultSetupRecord("KX52")), DefaultFixture());
  EXPECT_EQ(EncodeSetupRecord(DefaultSetupRecord("kx52j.stp")), DefaultFixture());
}

// Every 16-bit field gets its own value (0x100 + offset, little-endian), so
// a field read from the wrong offset shows.
TEST(SetupRecord, EveryOffset) {
  SetupBytes b{};
  const std::size_t word_offsets[] = {0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26,  28,  30,
                                      32, 34, 36, 38, 40, 42, 44, 46, 90, 92, 94, 96, 98, 100, 102, 104};
  for (std::size_t offset : word_offsets) {
    b[offset] = static_cast<std::uint8_t>(offset);
    b[offset + 1] = 1;
  }
  b[16] = 5;  // a route count the record can hold
  b[17] = 0;
  std::memcpy(&b[48], "C:\\TOOLS\\EDITOR.EXE", 19);
  std::memcpy(&b[106], "192.168.1.20", 12);

  SetupRecord r = DecodeSetupRecord(b);
  auto word = [](std::size_t offset) { return static_cast<std::uint16_t>(0x100 + offset); };
  EXPECT_EQ(r.connection_type, word(0));
  EXPECT_EQ(r.link_port, word(2));
  EXPECT_EQ(r.reserved_4, word(4));
  EXPECT_EQ(r.link_baud, word(6));
  EXPECT_EQ(r.link_data_bits, word(8));
  EXPECT_EQ(r.link_stop_bits, word(10));
  EXPECT_EQ(r.link_parity, word(12));
  EXPECT_EQ(r.error_check, word(14));
  EXPECT_EQ(r.route_count, 5);
  for (std::size_t i = 0; i < kRouteDrops; ++i) EXPECT_EQ(r.route[i], word(18 + 2 * i)) << i;
  EXPECT_EQ(r.reserved_34[0], word(34));
  EXPECT_EQ(r.reserved_34[1], word(36));
  EXPECT_EQ(r.terminal_port, word(38));
  EXPECT_EQ(r.terminal_baud, word(40));
  EXPECT_EQ(r.terminal_data_bits, word(42));
  EXPECT_EQ(r.terminal_stop_bits, word(44));
  EXPECT_EQ(r.terminal_parity, word(46));
  EXPECT_STREQ(r.editor_path, "C:\\TOOLS\\EDITOR.EXE");
  EXPECT_EQ(r.viewer_priority, word(90));
  EXPECT_EQ(r.viewer_status_registers, word(92));
  EXPECT_EQ(r.viewer_rows, word(94));
  EXPECT_EQ(r.viewer_start, word(96));
  EXPECT_EQ(r.viewer_identify, word(98));
  EXPECT_EQ(r.trap_errors, word(100));
  EXPECT_EQ(r.link_timeout, word(102));
  EXPECT_EQ(r.tcp_port, word(104));
  EXPECT_STREQ(r.tcp_host, "192.168.1.20");

  EXPECT_EQ(EncodeSetupRecord(r), b);
}

// A setup file from elsewhere: texts that fill their fields without a
// terminator and a route count past the drops.
TEST(SetupRecord, GarbledFileStaysInsideItsFields) {
  SetupBytes b;
  b.fill(0xFF);
  std::memset(&b[48], 'A', 42);
  std::memset(&b[106], 'B', 42);
  SetupRecord r = DecodeSetupRecord(b);
  EXPECT_EQ(std::strlen(r.editor_path), kEditorPathLength);
  EXPECT_EQ(std::strlen(r.tcp_host), kTcpHostLength);
  EXPECT_EQ(r.route_count, kRouteDrops);
  EXPECT_EQ(r.connection_type, 0xFFFF);  // out of range, kept for the dialog to correct
}

}  // namespace
}  // namespace txl::utility
