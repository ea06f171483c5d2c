// The setup record: every setting of txlsw in one 148-byte block, stored
// raw in the setup file (the file holds this record and nothing else).  All
// numbers are 16-bit little-endian; the two texts are zero-terminated.
//
// In memory the record is a plain structure whose layout is the file's (the
// static_asserts in setup_record.cpp pin every offset), so the dialogs' form
// fields point straight into it.  Reading and writing still go through
// DecodeSetupRecord / EncodeSetupRecord, which place each field at its
// offset byte by byte, so the file layout does not depend on the host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace txl::utility {

inline constexpr std::size_t kSetupRecordSize = 148;
inline constexpr std::size_t kRouteDrops = 8;
inline constexpr std::size_t kEditorPathField = 42;
inline constexpr std::size_t kEditorPathLength = 40;
inline constexpr std::size_t kTcpHostField = 42;
inline constexpr std::size_t kTcpHostLength = 30;

/// Connection types (the record's first field).
namespace connection {
inline constexpr std::uint16_t kNone = 0;
inline constexpr std::uint16_t kSymax = 1;
inline constexpr std::uint16_t kNetToNet = 2;
inline constexpr std::uint16_t kGateway = 3;
inline constexpr std::uint16_t kModbusRtu = 4;
inline constexpr std::uint16_t kModbusAscii = 5;
inline constexpr std::uint16_t kModbusTcp = 6;

/// Whether a connection type runs over a serial port of the port list.
constexpr bool UsesSerialPort(std::uint16_t type) { return type >= kSymax && type <= kModbusAscii; }
}  // namespace connection

struct SetupRecord {
  std::uint16_t connection_type;          // 0
  std::uint16_t link_port;                // 2: index into the serial port list
  std::uint16_t reserved_4;               // 4
  std::uint16_t link_baud;                // 6: index into the baud table
  std::uint16_t link_data_bits;           // 8: 0 = 7, 1 = 8
  std::uint16_t link_stop_bits;           // 10: 0 = 1, 1 = 2
  std::uint16_t link_parity;              // 12: 0 NONE, 1 EVEN, 2 ODD
  std::uint16_t error_check;              // 14: 0 BCC, 1 CRC
  std::uint16_t route_count;              // 16
  std::uint16_t route[kRouteDrops];       // 18
  std::uint16_t reserved_34[2];           // 34
  std::uint16_t terminal_port;            // 38
  std::uint16_t terminal_baud;            // 40
  std::uint16_t terminal_data_bits;       // 42
  std::uint16_t terminal_stop_bits;       // 44
  std::uint16_t terminal_parity;          // 46
  char editor_path[kEditorPathField];     // 48
  std::uint16_t viewer_priority;          // 90: 0 Non-Priority, 1 Priority
  std::uint16_t viewer_status_registers;  // 92: 0 YES, 1 NO
  std::uint16_t viewer_rows;              // 94: 1 to 20
  std::uint16_t viewer_start;             // 96: 1 to 8192
  std::uint16_t viewer_identify;          // 98: 0 YES, 1 NO
  std::uint16_t trap_errors;              // 100: 0 YES, 1 NO
  std::uint16_t link_timeout;             // 102: 10 ms ticks
  std::uint16_t tcp_port;                 // 104
  char tcp_host[kTcpHostField];           // 106

  bool operator==(const SetupRecord&) const = default;
};

using SetupBytes = std::array<std::uint8_t, kSetupRecordSize>;

/// The built-in record used when no setup file can be read.  The setup file
/// name decides which: one beginning with "KX52J" gets route 201 and Modbus
/// TCP port 504.
SetupRecord DefaultSetupRecord(std::string_view setup_file_name);

/// The record from its 148 file bytes.  The bytes come from outside: the
/// two texts are cut so that they always end within their field (the
/// editor path at 40 characters, the host at 30), and a route count above
/// 8 is taken as 8.  Other out-of-range values are kept; their users check
/// them.
SetupRecord DecodeSetupRecord(std::span<const std::uint8_t, kSetupRecordSize> bytes);
SetupBytes EncodeSetupRecord(const SetupRecord& record);

}  // namespace txl::utility
