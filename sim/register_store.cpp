#include "sim/register_store.h"

#include <algorithm>
#include <cstring>

#include "platform/file_io.h"

namespace txl::sim {
namespace {

bool in_range(int first, std::size_t count) {
  return first >= 1 && count >= 1 &&
         static_cast<long>(first) + static_cast<long>(count) - 1 <= kRegisterCount;
}

}  // namespace

RegisterStore::RegisterStore(const ModuleConfig& config) : config_(config), regs_(kRegisterCount, 0) {
  for (auto& area : areas_) area.assign(kProgramLast - kProgramFirst + 1, 0);
  std::string name = config_.name.substr(0, kNameChars);
  name.resize(kNameChars, ' ');
  for (int i = 0; i < kNameChars / 2; ++i) {
    regs_[kNameFirst + i - 1] = static_cast<std::uint16_t>(static_cast<unsigned char>(name[2 * i]) << 8 |
                                                           static_cast<unsigned char>(name[2 * i + 1]));
  }
  regs_[kPortFlagRegister - 1] = config_.port_flag;
  regs_[kCtsRegister - 1] = config_.cts;
  regs_[kIdentRegister - 1] = kIdentValue;
  for (int ch = 1; ch <= kChannels; ++ch) {
    regs_[kIdentRegister + ch - 1] =
        config_.flexible ? static_cast<std::uint16_t>(module_map::default_status_register(ch)) : 0;
  }
}

bool RegisterStore::read(int first, int count, std::uint16_t* words) const {
  if (count < 0 || !in_range(first, static_cast<std::size_t>(count))) return false;
  std::lock_guard<std::mutex> g(lock_);
  std::memcpy(words, &regs_[static_cast<std::size_t>(first - 1)],
              sizeof(std::uint16_t) * static_cast<std::size_t>(count));
  // The code registers of the selected channel read back its own program,
  // so a loader can verify every channel of a long load.
  if (selected_ != 0 && channels_[selected_ - 1].code_start != 0) {
    const Channel& c = channels_[selected_ - 1];
    for (int r = std::max(first, c.code_start); r < std::min(first + count, c.code_end); ++r) {
      words[r - first] = areas_[selected_ - 1][static_cast<std::size_t>(r - kProgramFirst)];
    }
  }
  return true;
}

bool RegisterStore::write(int first, std::span<const std::uint16_t> words) {
  if (!in_range(first, words.size())) return false;
  std::lock_guard<std::mutex> g(lock_);
  // (channel, 0) to 2049-2050 in one block is the halt; the 0 is no code.
  // (channel, length) is only the length of that channel's program.
  const bool halting_block = first == kLoadChannelRegister && words.size() >= 2 && words[1] == 0;
  for (std::size_t i = 0; i < words.size(); ++i)
    write_one(first + static_cast<int>(i), words[i], halting_block);
  if (written_observer_) written_observer_();
  return true;
}

void RegisterStore::write_one(int reg, std::uint16_t value, bool halting_block) {
  std::uint16_t& r = regs_[static_cast<std::size_t>(reg - 1)];
  if (reg == kRunRegister) {
    const std::uint16_t old = r;
    r = value;
    for (int ch = 1; ch <= kChannels; ++ch) {
      const std::uint16_t bit = static_cast<std::uint16_t>(1u << (ch - 1));
      if ((old ^ value) & bit) set_running(ch, (value & bit) != 0);
    }
    return;
  }
  if (reg == kLoadChannelRegister) {
    r = value;
    selected_ = value >= 1 && value <= kChannels ? value : 0;
    if (halting_block && selected_ != 0) {
      regs_[kRunRegister - 1] &= static_cast<std::uint16_t>(~(1u << (selected_ - 1)));
      set_running(selected_, false);
      channels_[selected_ - 1].code_start = 0;
      channels_[selected_ - 1].code_end = 0;
    }
    return;
  }
  if (reg >= kProgramFirst && reg <= kProgramLast) {
    r = value;
    if (halting_block && reg == kProgramFirst) return;
    if (selected_ == 0) return;
    Channel& c = channels_[selected_ - 1];
    // Code starts at 2051, or at 2050 in a continuation channel: a block
    // that arrives ahead of the first one (whose write failed or landed
    // elsewhere, and comes again later) does not move the start.
    if (c.code_start == 0) c.code_start = reg == kProgramFirst ? kProgramFirst : kProgramFirst + 1;
    if (reg < c.code_start) return;  // the length word, not code
    areas_[selected_ - 1][static_cast<std::size_t>(reg - kProgramFirst)] = value;
    if (reg + 1 > c.code_end) c.code_end = reg + 1;
    return;
  }
  if (reg >= kPortFlagRegister && reg <= kCtsRegister) return;  // identification: read-only
  if (reg == kIdentRegister) {
    if (config_.autostart) r = static_cast<std::uint16_t>(kIdentValue | (value & 0x000F));
    return;
  }
  if (reg > kIdentRegister && reg <= kIdentRegister + kChannels) {
    if (!config_.flexible) return;
    const int ch = reg - kIdentRegister;
    // Only a program register can hold it (the next one is the line-number
    // register); anywhere else it would overwrite the module's own
    // registers, so the old place is kept.
    if (value < kStatusFirst || value > kStatusLast) return;
    const int old = status_register_locked(ch);
    regs_[static_cast<std::size_t>(old - 1)] &= 0x7FFF;
    r = value;
    for (int other = 1; other <= kChannels; ++other) mark_status(other);
    return;
  }
  r = value;
  // A write to a status register keeps the run bit the module owns.
  for (int ch = 1; ch <= kChannels; ++ch) {
    if (status_register_locked(ch) == reg) mark_status(ch);
  }
}

void RegisterStore::set_running(int channel, bool on) {
  channels_[channel - 1].running = on;
  mark_status(channel);
  if (run_observer_) run_observer_(channel, on);
}

int RegisterStore::code_start(int channel) const {
  std::lock_guard<std::mutex> g(lock_);
  return channel >= 1 && channel <= kChannels ? channels_[channel - 1].code_start : 0;
}

void RegisterStore::end_channel(int channel) {
  if (channel < 1 || channel > kChannels) return;
  std::lock_guard<std::mutex> g(lock_);
  regs_[kRunRegister - 1] &= static_cast<std::uint16_t>(~(1u << (channel - 1)));
  if (channels_[channel - 1].running) set_running(channel, false);
}

void RegisterStore::set_observers(std::function<void(int, bool)> run, std::function<void()> written) {
  std::lock_guard<std::mutex> g(lock_);
  run_observer_ = std::move(run);
  written_observer_ = std::move(written);
}

int RegisterStore::status_register_locked(int channel) const {
  if (!config_.flexible) return module_map::default_status_register(channel);
  return regs_[static_cast<std::size_t>(kIdentRegister + channel - 1)];
}

void RegisterStore::mark_status(int channel) {
  std::uint16_t& s = regs_[static_cast<std::size_t>(status_register_locked(channel) - 1)];
  if (channels_[channel - 1].running) {
    s |= 0x8000;
  } else {
    s &= 0x7FFF;
  }
}

std::uint16_t RegisterStore::get(int reg) const {
  std::lock_guard<std::mutex> g(lock_);
  return reg >= 1 && reg <= kRegisterCount ? regs_[static_cast<std::size_t>(reg - 1)] : 0;
}

bool RegisterStore::running(int channel) const {
  std::lock_guard<std::mutex> g(lock_);
  return channel >= 1 && channel <= kChannels && channels_[channel - 1].running;
}

int RegisterStore::status_register(int channel) const {
  std::lock_guard<std::mutex> g(lock_);
  return status_register_locked(channel);
}

std::vector<std::uint16_t> RegisterStore::program(int channel) const {
  std::lock_guard<std::mutex> g(lock_);
  if (channel < 1 || channel > kChannels) return {};
  const Channel& c = channels_[channel - 1];
  if (c.code_start == 0) return {};
  const auto& area = areas_[channel - 1];
  return {area.begin() + (c.code_start - kProgramFirst), area.begin() + (c.code_end - kProgramFirst)};
}

std::string RegisterStore::save_programs(const std::string& dir) const {
  for (int ch = 1; ch <= kChannels; ++ch) {
    const std::vector<std::uint16_t> words = program(ch);
    if (words.empty()) continue;
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t w : words) {
      bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    if (std::string e = platform::write_file_replacing(dir + "/CH" + std::to_string(ch) + ".TXC", bytes);
        !e.empty())
      return e;
  }
  return "";
}

}  // namespace txl::sim
