// The module's registers and limits as every program sees them: the loader
// and the utility (download/, utility/), the links (link/), the virtual
// module (sim/, emu/) and the compiler's range checks.  Each number is
// named here once; everything else spells it by name.  kRegisterTable is
// the table of the registers the module itself reads or writes, which the
// user's guide repeats (a test compares the two).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace txl::module_map {

// ---- channels and the register space ----

/// Channels (and module ports, one a channel), numbered 1..kChannels.
inline constexpr int kChannels = 4;
/// Registers an outside master reaches, 1..kRegisterCount: the module's
/// 8192 registers and, at r + kStatusOffset, the status word of each.
inline constexpr int kRegisterCount = 16384;
/// The module's own registers, 1..kModuleRegisters (the register viewer's
/// range, and the remote side of a network statement).
inline constexpr int kModuleRegisters = 8192;
/// Register r's status word is register r + kStatusOffset.
inline constexpr int kStatusOffset = kModuleRegisters;
/// Registers a program addresses, 1..kProgramRegisters.
inline constexpr int kProgramRegisters = 2048;

// ---- registers with a meaning ----

/// Bit n-1 runs channel n: setting it starts the channel, clearing it stops it.
inline constexpr int kRunRegister = 1;
/// Where a channel's status register may be placed at download; without
/// that it is register 2n.  Bit 15 of it is set while the channel runs, and
/// the register after it holds the source line being run.
inline constexpr int kStatusFirst = 2;
inline constexpr int kStatusLast = 2047;
constexpr int default_status_register(int channel) { return 2 * channel; }
inline constexpr std::uint16_t kRunningBit = 0x8000;
/// Each network statement of channel n writes its result into kNetworkResultBase + n.
inline constexpr int kNetworkResultBase = 2044;
constexpr int network_result_register(int channel) { return kNetworkResultBase + channel; }
/// The channel the program area addresses during a download.
inline constexpr int kLoadChannelRegister = 2049;
/// The program area: kLengthRegister holds the program's length in bytes
/// (for a continuation, its first code word), the code follows from
/// kFirstCodeRegister to kProgramLast.
inline constexpr int kLengthRegister = 2050;
inline constexpr int kFirstCodeRegister = kLengthRegister + 1;
inline constexpr int kProgramLast = 7049;
inline constexpr int kEndCodeRegister = kProgramLast + 1;                         // one past the area
inline constexpr int kChannelWords = kEndCodeRegister - kLengthRegister;          // a continuation's room
inline constexpr int kFirstChannelWords = kEndCodeRegister - kFirstCodeRegister;  // a first channel's room
/// Channel n's fault code of its last run is in kFaultRegisterBase + 2n - 1,
/// the LINE at the fault in the register after it.
inline constexpr int kFaultRegisterBase = 8160;
constexpr int fault_register(int channel) { return kFaultRegisterBase + 2 * channel - 1; }
/// Bit 15 set and the module port in the low byte.
inline constexpr int kPortFlagRegister = 8176;
/// The module's name, kNameChars characters two a register, high byte first.
inline constexpr int kNameFirst = 8177;
inline constexpr int kNameChars = 20;
inline constexpr int kNameLast = kNameFirst + kNameChars / 2 - 1;
/// Bit n-1: the CTS input of port n.
inline constexpr int kCtsRegister = 8187;
/// The identification kIdentValue with the autostart bits in bits 0..kChannels-1.
inline constexpr int kIdentRegister = 8188;
inline constexpr std::uint16_t kIdentValue = 0x9990;
/// kIdentRegister + n holds where channel n's status register lives.
constexpr int status_location_register(int channel) { return kIdentRegister + channel; }

// ---- link limits ----

/// Registers in one block read or write over any link.
inline constexpr int kMaxBlock = 128;
/// What a standard Modbus slave takes in one request (a read, a write).
inline constexpr int kModbusMaxRead = 125;
inline constexpr int kModbusMaxWrite = 123;
/// Function 23 (read/write multiple registers): the registers it writes.
inline constexpr int kModbusMaxReadWriteWrite = 121;

// ---- the guide's table ----

/// A register or a run of them that the module itself reads or writes.
struct RegisterRow {
  int first;
  int last;
  std::string_view name;
};

inline constexpr std::array kRegisterTable = {
    RegisterRow{kRunRegister, kRunRegister, "run bits"},
    RegisterRow{default_status_register(1), default_status_register(kChannels) + 1,
                "status and line-number registers"},
    RegisterRow{network_result_register(1), network_result_register(kChannels), "network results"},
    RegisterRow{kLoadChannelRegister, kLoadChannelRegister, "program-load channel"},
    RegisterRow{kLengthRegister, kLengthRegister, "program length"},
    RegisterRow{kFirstCodeRegister, kProgramLast, "program area"},
    RegisterRow{fault_register(1), fault_register(kChannels) + 1, "fault registers"},
    RegisterRow{kPortFlagRegister, kPortFlagRegister, "port flag"},
    RegisterRow{kNameFirst, kNameLast, "module name"},
    RegisterRow{kCtsRegister, kCtsRegister, "CTS bits"},
    RegisterRow{kIdentRegister, kIdentRegister, "identification and autostart"},
    RegisterRow{status_location_register(1), status_location_register(kChannels),
                "status register locations"},
};

static_assert(network_result_register(kChannels) == kProgramRegisters &&
              kProgramRegisters < kLoadChannelRegister);
static_assert(default_status_register(kChannels) + 1 < kNetworkResultBase);
static_assert(fault_register(kChannels) + 1 < kPortFlagRegister && kNameLast + 1 == kCtsRegister);
static_assert(status_location_register(kChannels) <= kModuleRegisters &&
              2 * kModuleRegisters == kRegisterCount);

}  // namespace txl::module_map
