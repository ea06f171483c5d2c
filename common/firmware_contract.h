// The fixed interface between compiled code and the module firmware, which
// the compiler (compiler/runtime.h) and the emulated module's firmware
// (emu/) both build on.
//
// Compiled code reaches the firmware in two ways only: it calls entries of
// the firmware's jump table with `jsr (xxx).w`, and it addresses the running
// channel's data area through A5.  This header is the one place that knows
// those numbers; every code sequence names an entry or an A5 field through
// the constants below, and the listing prints the same symbols, which the
// assembler definitions file "txlinc.asm" is expected to define.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace txl::firmware {

/// One firmware entry: the symbol the listing prints and the absolute address
/// that follows the jsr opcode word.
struct Entry {
  std::string_view symbol;
  std::uint16_t address;
};

/// One field of the channel data area, addressed as d16(a5).
struct A5Field {
  std::string_view symbol;
  std::uint16_t offset;
};

/// The firmware's jump table: 6-byte entries starting at kEntryBase.
inline constexpr std::uint16_t kEntryBase = 0x01FA;
inline constexpr std::uint16_t kEntrySize = 6;
constexpr std::uint16_t entry_address(int k) {
  return static_cast<std::uint16_t>(kEntryBase + kEntrySize * k);
}

/// The number k of the entry at `address` (entry_address(k) == address).
constexpr int entry_index(std::uint16_t address) { return (address - kEntryBase) / kEntrySize; }

/// The trap vector of the floating-point emulator; one operation word follows the trap.
inline constexpr int kFloatTrap = 1;

inline constexpr Entry kFindTrm{"FINDTRM", entry_address(0)};
inline constexpr Entry kTrnsmt{"TRNSMT", entry_address(1)};
inline constexpr Entry kGenRdx{"GENRDX", entry_address(2)};
inline constexpr Entry kCvtRdx{"CVTRDX", entry_address(3)};
inline constexpr Entry kNxtInp{"NXTINP", entry_address(4)};
inline constexpr Entry kTstNxt{"TSTNXT", entry_address(5)};
inline constexpr Entry kOnRecv{"ONRECV", entry_address(6)};
inline constexpr Entry kOnChng{"ONCHNG", entry_address(7)};
inline constexpr Entry kWait{"WAIT", entry_address(8)};
inline constexpr Entry kHalt{"HALT", entry_address(9)};
inline constexpr Entry kRsub{"RSUB", entry_address(13)};
inline constexpr Entry kRset{"RSET", entry_address(14)};
inline constexpr Entry kRelinq{"RELINQ", entry_address(15)};
inline constexpr Entry kDelay{"DELAY", entry_address(16)};
inline constexpr Entry kRts{"RTS", entry_address(17)};
inline constexpr Entry kSread{"SREAD", entry_address(18)};
inline constexpr Entry kSwrite{"SWRITE", entry_address(19)};
inline constexpr Entry kSprint{"SPRINT", entry_address(20)};
/// Base of the ten module-parameter entries; parameter n is SET+6*n.
inline constexpr Entry kSet{"SET", entry_address(21)};
/// Base of the thirteen built-in function entries; function n is MFUNC+6*n.
inline constexpr Entry kMfunc{"MFUNC", entry_address(37)};
inline constexpr Entry kTrnslt{"TRNSLT", entry_address(65)};
inline constexpr Entry kPread{"PREAD", entry_address(66)};
inline constexpr Entry kPwrite{"PWRITE", entry_address(67)};

/// Every named entry, for tools that turn a listing's symbols back into
/// addresses, and for the firmware's table of handlers.  The SET and MFUNC
/// families are spelled base+6*n.
inline constexpr std::array kEntries = {
    kFindTrm, kTrnsmt, kGenRdx, kCvtRdx, kNxtInp, kTstNxt, kOnRecv, kOnChng, kWait,   kHalt,  kRsub,  kRset,
    kRelinq,  kDelay,  kRts,    kSread,  kSwrite, kSprint, kSet,    kMfunc,  kTrnslt, kPread, kPwrite};

/// A module parameter set by SET+6*n, n = 0..9: the name of its entry and
/// the values it takes.  LIGHT also takes kLightToggle, which the firmware
/// reads as "the other state".
struct SetParameter {
  std::string_view name;
  std::int32_t low;
  std::int32_t high;
};
inline constexpr std::array kSetParameters = {
    SetParameter{"BAUD", 50, 28800},  SetParameter{"DATA", 5, 8}, SetParameter{"PARITY", 0, 2},
    SetParameter{"CAPITALIZE", 0, 1}, SetParameter{"STOP", 1, 2}, SetParameter{"DEBUG", 0, 1},
    SetParameter{"DUPLEX", 0, 1},     SetParameter{"MODE", 0, 1}, SetParameter{"MULTIDROP", 0, 1},
    SetParameter{"LIGHT", 0, 1}};
inline constexpr std::uint16_t kLightToggle = 0xFFFF;
constexpr std::uint16_t set_entry(int n) { return static_cast<std::uint16_t>(kSet.address + kEntrySize * n); }

/// Built-in functions called through MFUNC+6*n, n = 0..12, by listing name.
inline constexpr std::array<std::string_view, 13> kFunctionNames = {
    "CRC",   "SUM",  "SUMW",   "MIN",    "MAX",    "LRC",  "LRCW",
    "CRC16", "SWAP", "CHANGD", "CHKCTS", "EXPIRD", "CRCAB"};
/// The function numbers n of MFUNC+6*n, in the order of kFunctionNames.
enum Function : int {
  kFuncCrc = 0,
  kFuncSum = 1,
  kFuncSumw = 2,
  kFuncMin = 3,
  kFuncMax = 4,
  kFuncLrc = 5,
  kFuncLrcw = 6,
  kFuncCrc16 = 7,
  kFuncSwap = 8,
  kFuncChanged = 9,
  kFuncCheckCts = 10,
  kFuncExpired = 11,
  kFuncCrcAb = 12,
};
constexpr std::uint16_t mfunc_entry(int n) {
  return static_cast<std::uint16_t>(kMfunc.address + kEntrySize * n);
}

/// CHKCTS is also called directly by that name; it is the same entry.
inline constexpr Entry kChkCts{"CHKCTS", mfunc_entry(kFuncCheckCts)};

// The channel data area.
inline constexpr A5Field kOutput{"OUTPUT", 0x0C};   // long: address of the output buffer
inline constexpr A5Field kToTime{"TOTIME", 0x16};   // word: ON TIMEOUT time
inline constexpr A5Field kToTarg{"TOTARG", 0x18};   // long: ON TIMEOUT target
inline constexpr A5Field kTransl{"TRANSL", 0x1C};   // 8 x 12 bytes: translations 1..8
inline constexpr A5Field kTrnsOn{"TRNSON", 0x7C};   // byte: translation currently on
inline constexpr A5Field kTrnsReg{"TRNSRG", 0x7D};  // byte: registered translations
inline constexpr A5Field kLine{"LINE", 0x8E};       // word: source line being run
inline constexpr A5Field kChanl{"CHANL", 0x97};     // byte: port number of the channel
inline constexpr A5Field kRoute{"ROUTE", 0x9C};     // word + 8 words: route buffer
inline constexpr A5Field kTimer{"TIMER", 0xAE};     // long: 100 Hz tick counter
inline constexpr std::uint16_t kTranslSize = 12;

inline constexpr std::array kA5Fields = {kOutput,  kToTime, kToTarg, kTransl, kTrnsOn,
                                         kTrnsReg, kLine,   kChanl,  kRoute,  kTimer};

/// Entries 0..kEntryCount-1 make up the table (some numbers are unused).
inline constexpr int kEntryCount = entry_index(kPwrite.address) + 1;
/// SET+6*n and MFUNC+6*n, n counted from the family's base.
inline constexpr int kSetFirst = entry_index(kSet.address);
inline constexpr int kSetLast = kSetFirst + static_cast<int>(kSetParameters.size()) - 1;
inline constexpr int kMfuncFirst = entry_index(kMfunc.address);
inline constexpr int kMfuncLast = kMfuncFirst + static_cast<int>(kFunctionNames.size()) - 1;

// The documented addresses, so that a slip in the entry numbering cannot pass.
static_assert(kHalt.address == 0x0230 && kWait.address == 0x022A && kRsub.address == 0x0248);
static_assert(kRset.address == 0x024E && kRelinq.address == 0x0254 && kPwrite.address == 0x038C);
static_assert(kSprint.address == 0x0272 && kTrnslt.address == 0x0380 && kPread.address == 0x0386);
static_assert(set_entry(2) == 0x0284 && set_entry(9) == 0x02AE && kMfunc.address == 0x02D8);
static_assert(mfunc_entry(4) == 0x02F0 && mfunc_entry(12) == 0x0320 && kChkCts.address == 0x0314);
static_assert(kFunctionNames.size() == kFuncCrcAb + 1 && kSetParameters.size() == 10);
static_assert(kTransl.offset + 8 * kTranslSize == kTrnsOn.offset);

}  // namespace txl::firmware
