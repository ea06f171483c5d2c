// The download register sequence.  Steps, in order: halt, status register
// location, wait for the halt, stream the code in blocks (continuing into
// further channels), record the length, autostart.  See download.h.
#include "download/download.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "link/link.h"

namespace txl::download {
namespace {

using module_map::kMaxBlock;

static_assert(kLoaderVariant.full_blocks_through + kMaxBlock >= kEndCodeRegister &&
                  kUtilityVariant.full_blocks_through + kMaxBlock >= kEndCodeRegister,
              "the last block of a channel must fit in one write");
static_assert(kLoaderVariant.block_words <= kMaxBlock && kUtilityVariant.block_words <= kMaxBlock);

// The verify reads back 125 registers at a time: the most a Modbus slave
// answers (one more gets exception 3), and no limit on the other links.
constexpr int kVerifyBlock = module_map::kModbusMaxRead;

void write_words(RegisterAccess& m, int first, std::initializer_list<std::uint16_t> words) {
  m.write(first, static_cast<int>(words.size()), words.begin());
}

std::uint16_t channel_bit(int channel) { return static_cast<std::uint16_t>(1u << (channel - 1)); }

// Every poll worked but the running bit stayed set: the link's error text
// would name some earlier provisional failure, so say what happened.
std::string still_running_text(int status_register) {
  char text[64];
  std::snprintf(text, sizeof text, "Status register %d still shows the program running", status_register);
  return text;
}

// Steps of the autostart: the channel's autostart bit set or cleared, then
// the channel started when the module kept the bit, and its fault register
// read back: a program the module refuses to run (damaged on the way)
// stops at once.  A word that could not
// be read is not written back, so a failed read never clears the bits of the
// other channels.
void autostart(RegisterAccess& m, const DownloadSettings& s, DownloadFrontEnd& ui) {
  const std::uint16_t bit = channel_bit(s.channel);
  std::uint16_t bits = 0;
  if (m.read(kAutostartRegister, 1, &bits)) {
    bits = s.autostart ? static_cast<std::uint16_t>(bits | bit) : static_cast<std::uint16_t>(bits & ~bit);
    m.write(kAutostartRegister, 1, &bits);
  }
  std::uint16_t kept = 0;
  m.read(kAutostartRegister, 1, &kept);
  if (kept & bit) {
    std::uint16_t run = 0;
    if (m.read(kRunBitsRegister, 1, &run) && (run & bit) == 0) {
      run = static_cast<std::uint16_t>(run | bit);
      ui.starting(s.channel);
      m.write(kRunBitsRegister, 1, &run);
      std::uint16_t fault[2] = {};
      if (m.read(module_map::fault_register(s.channel), 2, fault) && fault[0] != 0)
        ui.start_fault(s.channel, fault[0], fault[1]);
    }
  } else if (s.autostart) {
    ui.autostart_missing();
  }
}

// The code words written into one channel, from register `first`.
struct LoadedChannel {
  int channel;
  int first;
  std::vector<std::uint16_t> words;
};

std::string verify_text(const char* format, int a, int b, int c) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// Reads a block back, a few tries; false when every try failed.
bool read_back(RegisterAccess& m, int first, int count, std::uint16_t* words) {
  for (int t = 0; t < kVerifyTries; ++t) {
    if (m.read(first, count, words)) return true;
  }
  return false;
}

// The verify of one channel's code (the channel selected); false with the
// front end told why.  After a rewrite only the rewritten registers are
// read again: the rest of the block already read back right, and on a link
// whose replies carry no check of their own (the Gateway's text lines) each
// further read of the whole block is one more chance of a garbled value
// that would count as a difference.
bool verify_channel(RegisterAccess& m, const LoadedChannel& c, DownloadFrontEnd& ui) {
  std::array<std::uint16_t, kVerifyBlock> back;
  const int total = static_cast<int>(c.words.size());
  for (int at = 0; at < total; at += kVerifyBlock) {
    int n = std::min(kVerifyBlock, total - at);
    int r = c.first + at;
    const std::uint16_t* want = c.words.data() + at;
    ui.checking(r, r + n - 1);
    for (int rewrites = 0;; ++rewrites) {
      if (!read_back(m, r, n, back.data())) {
        ui.verify_failed("Verify failed: " + m.error_text());
        return false;
      }
      int lo = 0;
      while (lo < n && back[static_cast<std::size_t>(lo)] == want[lo]) ++lo;
      if (lo == n) break;
      int hi = n - 1;
      while (back[static_cast<std::size_t>(hi)] == want[hi]) --hi;
      if (rewrites == kVerifyTries) {
        ui.verify_failed(verify_text("Verify failed: registers %d..%d of channel %d differ from the object",
                                     r + lo, r + hi, c.channel));
        return false;
      }
      ui.sending(r + lo, r + hi);
      m.write(r + lo, hi - lo + 1, want + lo);  // a failed write shows in the next read
      r += lo;
      want += lo;
      n = hi - lo + 1;
    }
  }
  return true;
}

}  // namespace

int LinkRegisters::read(int first, int count, std::uint16_t* words) {
  return link::ReadRegisters(handle_, first, count, words);
}

int LinkRegisters::write(int first, int count, const std::uint16_t* words) {
  return link::WriteRegisters(handle_, first, count, words);
}

std::string LinkRegisters::error_text() { return link::LinkErrorText(handle_); }

DownloadResult run_download(RegisterAccess& m, ObjectFile& object, const DownloadSettings& s,
                            DownloadFrontEnd& ui) {
  const int channel = s.channel;
  const auto u16 = [](int v) { return static_cast<std::uint16_t>(v); };

  // Halt, the highest channel of the range first.
  for (int c = std::min(channel + std::min(s.halt_channels, kChannels) - 1, kChannels); c >= channel; --c) {
    write_words(m, kLoadChannelRegister, {u16(c), 0});
  }

  // Status register location: kept by modules with flexible status registers.
  const int requested = s.status_register;
  write_words(m, module_map::status_location_register(channel), {u16(requested)});
  std::uint16_t kept = 0;
  m.read(module_map::status_location_register(channel), 1, &kept);
  const bool flexible = kept == requested;
  const int status = flexible ? requested : module_map::default_status_register(channel);

  // Wait for the halt.
  bool halted = false;
  for (int poll = 0; poll < kHaltPolls && !halted; ++poll) {
    std::uint16_t value;
    if (!m.read(status, 1, &value)) {
      ui.halt_failed(channel, m.error_text());
      return DownloadResult::kHaltFailed;
    }
    halted = (value & kRunningBit) == 0;
  }
  if (!halted) {
    ui.halt_failed(channel, still_running_text(status));
    return DownloadResult::kHaltFailed;
  }
  if (!flexible && !ui.flexible_status_missing(requested, status)) return DownloadResult::kDeclined;
  ui.status_location(status);

  // Stream the words.
  std::array<std::uint16_t, kMaxBlock> block;
  int r = kFirstCodeRegister;
  int total = 0;
  std::vector<LoadedChannel> loaded{{channel, r, {}}};
  for (;;) {
    const int size = r <= s.variant.full_blocks_through ? s.variant.block_words : kEndCodeRegister - r;
    const int n = static_cast<int>(object.read_words(block.data(), static_cast<std::size_t>(size)));
    if (n == 0) break;
    ui.sending(r, r + n - 1);
    bool written = m.write(r, n, block.data()) != 0;
    for (int retry = 0; retry < kWriteRetries && !written; ++retry)
      written = m.write(r, n, block.data()) != 0;
    if (!written) {
      ui.write_failed(m.error_text());
      return DownloadResult::kWriteFailed;
    }
    loaded.back().words.insert(loaded.back().words.end(), block.begin(), block.begin() + n);
    total += n;
    r += n;
    if (r - kLoadChannelRegister < kChannelWords) continue;

    // The channel is full.
    if (object.at_end()) break;
    const int next = total / kFirstChannelWords + channel;
    if (next > kChannels || !ui.continue_in_channel(next)) {
      ui.too_long();
      return DownloadResult::kTooLong;
    }
    ui.continuing(next);
    if (s.variant.continuation_clears_length) {
      write_words(m, kLoadChannelRegister, {u16(next), 0});
    } else {
      write_words(m, kLoadChannelRegister, {u16(next)});
    }
    r = kLengthRegister;
    loaded.push_back({next, r, {}});
  }

  if (s.verify) {
    for (const LoadedChannel& c : loaded) {
      if (loaded.size() > 1) write_words(m, kLoadChannelRegister, {u16(c.channel)});
      if (!verify_channel(m, c, ui)) return DownloadResult::kVerifyFailed;
    }
  }

  // Length, recorded in the first channel.
  if (total > kFirstChannelWords) write_words(m, kLoadChannelRegister, {u16(channel)});
  write_words(m, kLengthRegister, {u16(total * 2)});
  ui.transmitted(total);

  autostart(m, s, ui);
  return DownloadResult::kDone;
}

}  // namespace txl::download
