// Field-by-field coding of the setup record at its file offsets.
#include "utility/setup_record.h"

#include <cstring>

namespace txl::utility {

static_assert(sizeof(SetupRecord) == kSetupRecordSize);
static_assert(offsetof(SetupRecord, connection_type) == 0);
static_assert(offsetof(SetupRecord, link_port) == 2);
static_assert(offsetof(SetupRecord, reserved_4) == 4);
static_assert(offsetof(SetupRecord, link_baud) == 6);
static_assert(offsetof(SetupRecord, link_data_bits) == 8);
static_assert(offsetof(SetupRecord, link_stop_bits) == 10);
static_assert(offsetof(SetupRecord, link_parity) == 12);
static_assert(offsetof(SetupRecord, error_check) == 14);
static_assert(offsetof(SetupRecord, route_count) == 16);
static_assert(offsetof(SetupRecord, route) == 18);
static_assert(offsetof(SetupRecord, reserved_34) == 34);
static_assert(offsetof(SetupRecord, terminal_port) == 38);
static_assert(offsetof(SetupRecord, terminal_baud) == 40);
static_assert(offsetof(SetupRecord, terminal_data_bits) == 42);
static_assert(offsetof(SetupRecord, terminal_stop_bits) == 44);
static_assert(offsetof(SetupRecord, terminal_parity) == 46);
static_assert(offsetof(SetupRecord, editor_path) == 48);
static_assert(offsetof(SetupRecord, viewer_priority) == 90);
static_assert(offsetof(SetupRecord, viewer_status_registers) == 92);
static_assert(offsetof(SetupRecord, viewer_rows) == 94);
static_assert(offsetof(SetupRecord, viewer_start) == 96);
static_assert(offsetof(SetupRecord, viewer_identify) == 98);
static_assert(offsetof(SetupRecord, trap_errors) == 100);
static_assert(offsetof(SetupRecord, link_timeout) == 102);
static_assert(offsetof(SetupRecord, tcp_port) == 104);
static_assert(offsetof(SetupRecord, tcp_host) == 106);

namespace {

// The 16-bit fields in file order with their offsets; the route and the
// texts are coded separately.
struct WordField {
  std::size_t offset;
  std::uint16_t SetupRecord::*member;
};
constexpr WordField kWordFields[] = {
    {0, &SetupRecord::connection_type},     {2, &SetupRecord::link_port},
    {4, &SetupRecord::reserved_4},          {6, &SetupRecord::link_baud},
    {8, &SetupRecord::link_data_bits},      {10, &SetupRecord::link_stop_bits},
    {12, &SetupRecord::link_parity},        {14, &SetupRecord::error_check},
    {16, &SetupRecord::route_count},        {38, &SetupRecord::terminal_port},
    {40, &SetupRecord::terminal_baud},      {42, &SetupRecord::terminal_data_bits},
    {44, &SetupRecord::terminal_stop_bits}, {46, &SetupRecord::terminal_parity},
    {90, &SetupRecord::viewer_priority},    {92, &SetupRecord::viewer_status_registers},
    {94, &SetupRecord::viewer_rows},        {96, &SetupRecord::viewer_start},
    {98, &SetupRecord::viewer_identify},    {100, &SetupRecord::trap_errors},
    {102, &SetupRecord::link_timeout},      {104, &SetupRecord::tcp_port},
};
constexpr std::size_t kRouteOffset = 18;
constexpr std::size_t kReserved34Offset = 34;
constexpr std::size_t kEditorPathOffset = 48;
constexpr std::size_t kTcpHostOffset = 106;

std::uint16_t GetWord(std::span<const std::uint8_t, kSetupRecordSize> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void PutWord(SetupBytes& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Copies a text field and zeroes everything from `max_length` on, so the
// text ends inside its field whatever the file held.
template <std::size_t N>
void GetText(std::span<const std::uint8_t, kSetupRecordSize> bytes, std::size_t offset, char (&text)[N],
             std::size_t max_length) {
  std::memcpy(text, bytes.data() + offset, N);
  std::memset(text + max_length, 0, N - max_length);
}

void SetText(char* field, std::size_t size, std::string_view text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), text.size() < size ? text.size() : size - 1);
}

}  // namespace

SetupRecord DefaultSetupRecord(std::string_view setup_file_name) {
  SetupRecord record{};
  record.connection_type = connection::kSymax;
  record.link_baud = 13;
  record.link_data_bits = 1;
  record.link_stop_bits = 0;
  record.link_parity = 1;
  record.error_check = 0;
  record.terminal_baud = 13;
  record.terminal_data_bits = 1;
  SetText(record.editor_path, sizeof record.editor_path, "EDIT.COM");
  record.viewer_status_registers = 1;
  record.viewer_rows = 20;
  record.viewer_start = 1;
  record.viewer_identify = 1;
  record.trap_errors = 0;
  record.link_timeout = 500;
  record.tcp_port = 502;
  if (setup_file_name.starts_with("KX52J")) {
    record.route_count = 1;
    record.route[0] = 201;
    record.tcp_port = 504;
  }
  return record;
}

SetupRecord DecodeSetupRecord(std::span<const std::uint8_t, kSetupRecordSize> bytes) {
  SetupRecord record{};
  for (const WordField& field : kWordFields) record.*field.member = GetWord(bytes, field.offset);
  for (std::size_t i = 0; i < kRouteDrops; ++i) record.route[i] = GetWord(bytes, kRouteOffset + 2 * i);
  for (std::size_t i = 0; i < 2; ++i) record.reserved_34[i] = GetWord(bytes, kReserved34Offset + 2 * i);
  if (record.route_count > kRouteDrops) record.route_count = kRouteDrops;
  GetText(bytes, kEditorPathOffset, record.editor_path, kEditorPathLength);
  GetText(bytes, kTcpHostOffset, record.tcp_host, kTcpHostLength);
  return record;
}

SetupBytes EncodeSetupRecord(const SetupRecord& record) {
  SetupBytes bytes{};
  for (const WordField& field : kWordFields) PutWord(bytes, field.offset, record.*field.member);
  for (std::size_t i = 0; i < kRouteDrops; ++i) PutWord(bytes, kRouteOffset + 2 * i, record.route[i]);
  for (std::size_t i = 0; i < 2; ++i) PutWord(bytes, kReserved34Offset + 2 * i, record.reserved_34[i]);
  std::memcpy(bytes.data() + kEditorPathOffset, record.editor_path, kEditorPathField);
  std::memcpy(bytes.data() + kTcpHostOffset, record.tcp_host, kTcpHostField);
  return bytes;
}

}  // namespace txl::utility
