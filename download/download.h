// Program download: placing a compiled object into a module channel.
//
// run_download is the one register sequence both the loader and the
// development utility follow: halt, tell the module where the status
// register lives, wait for the halt, stream the object words into the
// program-load registers (continuing into further channels when the object is
// longer than one), record the length, set or clear the autostart bit and
// start the channel.  It reaches the module only through a RegisterAccess and
// says everything it has to say through a DownloadFrontEnd, so the loader's
// console lines and the utility's windows and questions are two front ends
// over the same sequence.  The few register-level differences between the two
// programs (block size, halting, the continuation write) are a DownloadVariant.
#pragma once

#include <cstdint>
#include <string>

#include "common/module_map.h"
#include "download/object_file.h"

namespace txl::link {
struct LinkHandle;
}

namespace txl::download {

/// Module registers used by download (common/module_map.h).
using module_map::kChannels;
using module_map::kChannelWords;
using module_map::kEndCodeRegister;
using module_map::kFirstChannelWords;
using module_map::kFirstCodeRegister;
using module_map::kLengthRegister;
using module_map::kLoadChannelRegister;
using module_map::kRunningBit;
inline constexpr int kRunBitsRegister = module_map::kRunRegister;
inline constexpr int kAutostartRegister = module_map::kIdentRegister;  // bit n-1 autostarts channel n
inline constexpr int kHaltPolls = 20;

/// Block reads and writes of module registers (1..128 at a time).  Both
/// return nonzero when they worked; error_text is the reason of the last
/// failure.
class RegisterAccess {
 public:
  virtual ~RegisterAccess() = default;
  virtual int read(int first, int count, std::uint16_t* words) = 0;
  virtual int write(int first, int count, const std::uint16_t* words) = 0;
  virtual std::string error_text() = 0;
};

/// RegisterAccess over an open link (ReadRegisters, WriteRegisters,
/// LinkErrorText).  The link stays the caller's.
class LinkRegisters final : public RegisterAccess {
 public:
  explicit LinkRegisters(link::LinkHandle* handle) : handle_(handle) {}
  int read(int first, int count, std::uint16_t* words) override;
  int write(int first, int count, const std::uint16_t* words) override;
  std::string error_text() override;

 private:
  link::LinkHandle* handle_;
};

/// What the user sees and answers during a download.
class DownloadFrontEnd {
 public:
  virtual ~DownloadFrontEnd() = default;
  /// The status register read back differs from the one requested (the
  /// module has no flexible status registers); `status_register` is the one
  /// now in use (2 × channel).  Called after the halt; false ends the
  /// download.  The loader warns and goes on; the utility asks whether to
  /// go on, and only when the requested register was not 2 × channel.
  virtual bool flexible_status_missing(int requested, int status_register) = 0;
  /// Where the status register (and after it the line-number register) is.
  virtual void status_location(int status_register) = 0;
  /// A block of registers first..last is about to be sent (first == last for one word).
  virtual void sending(int first, int last) = 0;
  /// The channel is full and words are left; next_channel is at most 4.
  /// True continues there.
  virtual bool continue_in_channel(int next_channel) = 0;
  virtual void continuing(int channel) = 0;
  virtual void transmitted(int words) = 0;
  virtual void starting(int channel) = 0;
  /// The channel just started has stopped with `fault` (the module's fault
  /// register read back after the start; 12: the program arrived damaged).
  virtual void start_fault(int /*channel*/, int /*fault*/, int /*line*/) {}
  virtual void autostart_missing() = 0;
  /// Failures that end the download.
  virtual void halt_failed(int channel, const std::string& reason) = 0;
  virtual void write_failed(const std::string& reason) = 0;
  virtual void too_long() = 0;
  /// Registers first..last are being read back and compared with the
  /// object (first == last for one word).
  virtual void checking(int first, int last) = 0;
  /// The program area still differs from the object, or could not be read
  /// back; the download ends with the length unrecorded.
  virtual void verify_failed(const std::string& reason) = 0;
};

/// The register-level differences between the two programs.
struct DownloadVariant {
  int block_words;                  // words per block while R <= full_blocks_through
  int full_blocks_through;          // after it, one block up to the end of the channel
  bool continuation_clears_length;  // (next, 0) to 2049-2050, or next to 2049 only
};
inline constexpr DownloadVariant kUtilityVariant{64, 6922, true};
inline constexpr DownloadVariant kLoaderVariant{100, 6950, false};

struct DownloadSettings {
  int channel = 1;          // 1..4
  int status_register = 2;  // 2..2047
  bool autostart = false;
  /// Channels halted first, from channel + halt_channels - 1 down to
  /// channel (never past channel 4); 0 or less halts none.
  int halt_channels = 1;
  DownloadVariant variant = kUtilityVariant;
  /// Read the program area back once the code is written, rewrite the
  /// blocks that differ from the object, and fail when they still differ.
  bool verify = true;
};

/// Tries of each read of the verify before it gives up.
inline constexpr int kVerifyTries = 3;
/// Passes of the verify over a channel's code: each pass after one that
/// rewrote something reads the whole channel again; the last rewrites
/// nothing.
inline constexpr int kVerifyPasses = 4;
/// Resends of a block of code whose write failed before the download gives
/// up.  The block may have arrived all the same (only its reply was lost):
/// writing the same words again does no harm.
inline constexpr int kWriteRetries = 3;

enum class DownloadResult {
  kDone,
  kHaltFailed,    // the status register could not be read or stayed running
  kDeclined,      // the user stopped at the flexible-status question
  kWriteFailed,   // a block of code could not be written
  kTooLong,       // more words than the channels allowed
  kVerifyFailed,  // the program area read back does not hold the object
};

/// Runs the download of `object` (read from its current position) with the
/// settings.  A block of code whose write fails is sent again, up to
/// kWriteRetries times, before the download ends.  A download that ends early leaves the channel halted and
/// partly loaded.  The results of the halt, location, length and autostart writes and of the location and
/// autostart reads are not acted upon: only the status polls, the code writes and the verify can end it.
///
/// The verify runs after the last code word and before the length is
/// recorded: each channel of the load is selected in turn (its number alone
/// to 2049, which selects without halting) and its code read back in blocks
/// of 125.  A block that differs has its differing words read once more
/// (a third time for those the two reads show with different wrong values);
/// those wrong on every read are written again (in short pieces, each from
/// its first to its last wrong word), and after any rewrite the channel is read back again as a
/// whole, up to kVerifyPasses passes in all; the code counts as loaded
/// after a pass that rewrote nothing.  A link with a weak block check
/// (Sy/Max BCC) or none (the Gateway's text lines) can let a garbled write
/// through as a good one; the read back catches it.
DownloadResult run_download(RegisterAccess& module, ObjectFile& object, const DownloadSettings& settings,
                            DownloadFrontEnd& front_end);

}  // namespace txl::download
