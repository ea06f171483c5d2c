// Where things are in the emulated module's memory.  Every block is mapped
// on its own with unmapped pages around it, so a program that runs off its
// stack, its output buffer or its data area touches a guard page and faults.
//
//   0x000000  firmware page (read-only): the entry table at 0x01FA + 6k, each
//             entry an `rts` reached through a call hook; the firmware's own
//             return stubs at 0x0800
//   0x010000  the four channels' program areas, 10000 bytes each, back to
//             back (registers 2050..7049 of each channel, high byte first),
//             so a program continued into the next channel runs across
//   0x100000 + 0x10000 (n-1), for channel n:
//             +0x0000  the A5 data area (one page)
//             +0x2000  the output buffer (one page)
//             +0x4000  the stack (four pages; the stack pointer starts at +0x8000)
#pragma once

#include <cstdint>

#include "common/firmware_contract.h"
#include "common/module_map.h"

namespace txl::emu {

using module_map::kChannels;

inline constexpr std::uint32_t kFirmwarePage = 0x000000;
inline constexpr std::uint32_t kEntryBase = firmware::kEntryBase;
inline constexpr std::uint32_t kEntrySize = firmware::kEntrySize;
using firmware::kEntryCount;
inline constexpr std::uint32_t kEntryEnd = kEntryBase + kEntrySize * kEntryCount;
/// A pattern test or ON CHANGE code called by the firmware returns here.
inline constexpr std::uint32_t kSubroutineReturn = 0x0800;
/// An event handler called from WAIT returns here, and the channel waits again.
inline constexpr std::uint32_t kWaitReturn = 0x0804;
inline constexpr std::uint32_t kFirmwareHookEnd = 0x0807;

inline constexpr std::uint32_t kProgramBase = 0x010000;
inline constexpr std::uint32_t kProgramAreaBytes = 2 * module_map::kChannelWords;  // registers 2050..7049
inline constexpr std::uint32_t kProgramMapBytes = 0xA000;  // the four areas, rounded to pages
/// A channel's code starts at its register 2051 (2050 holds its length).
inline constexpr std::uint32_t kCodeOffset = 2;

inline constexpr std::uint32_t kChannelBlockBase = 0x100000;
inline constexpr std::uint32_t kChannelBlockSize = 0x10000;
inline constexpr std::uint32_t kDataOffset = 0x0000;
inline constexpr std::uint32_t kDataBytes = 0x1000;
inline constexpr std::uint32_t kOutputOffset = 0x2000;
inline constexpr std::uint32_t kOutputBytes = 0x1000;
inline constexpr std::uint32_t kStackOffset = 0x4000;
inline constexpr std::uint32_t kStackBytes = 0x4000;

constexpr std::uint32_t program_area(int channel) {
  return kProgramBase + kProgramAreaBytes * static_cast<std::uint32_t>(channel - 1);
}
constexpr std::uint32_t channel_block(int channel) {
  return kChannelBlockBase + kChannelBlockSize * static_cast<std::uint32_t>(channel - 1);
}
constexpr std::uint32_t data_area(int channel) { return channel_block(channel) + kDataOffset; }
constexpr std::uint32_t output_buffer(int channel) { return channel_block(channel) + kOutputOffset; }
constexpr std::uint32_t stack_top(int channel) { return channel_block(channel) + kStackOffset + kStackBytes; }

static_assert(kProgramAreaBytes * kChannels <= kProgramMapBytes && kProgramMapBytes % 0x1000 == 0);
static_assert(kEntryEnd <= kSubroutineReturn);

}  // namespace txl::emu
