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

// Registers first..last (absolute numbers); empty when first > last.
struct Range {
  int first = 0;
  int last = -1;
  bool empty() const { return first > last; }
};

// The most words one rewrite carries.  A line garbled on its way can damage
// the rest of what it writes (a digit turned blank shifts every value after
// it), so a rewrite in short pieces damages little when it goes wrong, and
// the next pass has little to write again.
constexpr int kRewritePiece = 16;

// From the first to the last of the `n` registers from `first` whose value
// in `back` differs from `want`; empty when none does.
Range differing(const std::uint16_t* back, const std::uint16_t* want, int first, int n) {
  Range d;
  int lo = 0;
  while (lo < n && back[lo] == want[lo]) ++lo;
  if (lo == n) return d;
  int hi = n - 1;
  while (back[hi] == want[hi]) --hi;
  return {first + lo, first + hi};
}

// Reads of a difference after the first one: the second confirms it, a
// third decides for the registers the first two read differently.
constexpr int kConfirmReads = 2;

// One pass of the verify over a channel's code, block by block.  A block
// that reads back different has its differing range read once more, and
// only the registers wrong on both reads count: a value that reads right
// the second time was garbled on its way back (the Gateway's text lines
// carry no check of their own).  A register read wrong twice but with two
// different values was garbled on one of the reads at least, so it is read
// a third time: right then, it counts as right; otherwise as wrong.  What
// is wrong is written again and counted in `rewritten`; with `may_rewrite`
// false it fails the pass instead.  In a load over several channels the
// channel is selected again before a difference is read once more: a
// selection lost on its way would have the pass read, and write, another
// channel's code.  False, with the front end told why, when the pass failed.
bool verify_pass(RegisterAccess& m, const LoadedChannel& c, bool select, bool may_rewrite,
                 DownloadFrontEnd& ui, int& rewritten) {
  std::array<std::uint16_t, kVerifyBlock> first_read;
  std::array<std::uint16_t, kVerifyBlock> second_read;
  std::uint16_t* const back = first_read.data();
  std::uint16_t* const again = second_read.data();
  const int total = static_cast<int>(c.words.size());
  for (int at = 0; at < total; at += kVerifyBlock) {
    const int n = std::min(kVerifyBlock, total - at);
    const int r = c.first + at;
    const std::uint16_t* want = c.words.data() + at;
    ui.checking(r, r + n - 1);
    if (!read_back(m, r, n, back)) {
      ui.verify_failed("Verify failed: " + m.error_text());
      return false;
    }
    const Range seen = differing(back, want, r, n);
    if (seen.empty()) continue;
    const int lo = seen.first - r;
    const int count = seen.last - seen.first + 1;
    if (select) write_words(m, kLoadChannelRegister, {static_cast<std::uint16_t>(c.channel)});
    Range unsure = seen;
    for (int read = 0; read < kConfirmReads && !unsure.empty(); ++read) {
      const int from = unsure.first - r;
      const int k = unsure.last - unsure.first + 1;
      if (!read_back(m, unsure.first, k, again)) {
        ui.verify_failed("Verify failed: " + m.error_text());
        return false;
      }
      Range still{};  // the registers read wrong again, with another value
      for (int i = 0; i < k; ++i) {
        const int j = from + i;
        if (again[i] == want[j]) {
          back[j] = want[j];
        } else if (again[i] != back[j]) {
          back[j] = again[i];
          if (still.empty()) still.first = r + j;
          still.last = r + j;
        }
      }
      unsure = still;
    }
    const Range wrong = differing(back + lo, want + lo, seen.first, count);
    if (wrong.empty()) continue;
    if (!may_rewrite) {
      ui.verify_failed(verify_text("Verify failed: registers %d..%d of channel %d differ from the object",
                                   wrong.first, wrong.last, c.channel));
      return false;
    }
    // Written again in pieces, each from its first to its last wrong word;
    // a failed write shows in the next pass.
    for (int p = wrong.first; p <= wrong.last; p += kRewritePiece) {
      const int at_p = p - r;
      const Range piece = differing(back + at_p, want + at_p, p, std::min(kRewritePiece, wrong.last - p + 1));
      if (piece.empty()) continue;
      ui.sending(piece.first, piece.last);
      m.write(piece.first, piece.last - piece.first + 1, c.words.data() + (piece.first - c.first));
      ++rewritten;
    }
  }
  return true;
}

// The verify of one channel's code (the channel selected, and with `select`,
// one of several, selected again before a difference is confirmed); false
// with the front end told why.  A rewrite can land where it should not (on a text
// link a garbled register number writes somewhere else, a digit turned
// blank shifts the values by one), so after any rewrite the whole channel
// is verified again, and the code counts as loaded only after a pass that
// rewrote nothing.  The last of kVerifyPasses passes rewrites nothing: a
// range that still differs there fails the download.
bool verify_channel(RegisterAccess& m, const LoadedChannel& c, bool select, DownloadFrontEnd& ui) {
  for (int pass = 1; pass < kVerifyPasses; ++pass) {
    int rewritten = 0;
    if (!verify_pass(m, c, select, true, ui, rewritten)) return false;
    if (rewritten == 0) return true;
  }
  int rewritten = 0;
  return verify_pass(m, c, select, false, ui, rewritten);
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
      if (!verify_channel(m, c, loaded.size() > 1, ui)) return DownloadResult::kVerifyFailed;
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
