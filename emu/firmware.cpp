// The firmware entries and the trap #1 float operations, as the engine's
// hooks call them.  Register conventions are those of compiled code: an
// entry keeps every register but the ones it returns; a table function
// finds its word parameters above the return address and leaves its result
// in the slot of the last one pushed.
#include <algorithm>
#include <cctype>

#include "emu/channel.h"
#include "emu/checksum.h"
#include "emu/float_ops.h"
#include "emu/module.h"
#include "emu/radix.h"
#include "emu/translate.h"

namespace txl::emu {
namespace {

// Entry numbers (entry k at 0x01FA + 6k).
enum Entry : int {
  kFindTrm = 0,
  kTrnsmt = 1,
  kGenRdx = 2,
  kCvtRdx = 3,
  kNxtInp = 4,
  kTstNxt = 5,
  kOnRecv = 6,
  kOnChng = 7,
  kWait = 8,
  kHalt = 9,
  kRsub = 13,
  kRset = 14,
  kRelinq = 15,
  kDelay = 16,
  kRts = 17,
  kSread = 18,
  kSwrite = 19,
  kSprint = 20,
  kSetFirst = 21,
  kSetLast = 30,
  kMfuncFirst = 37,
  kMfuncLast = 49,
  kTrnslt = 65,
  kPread = 66,
  kPwrite = 67,
};

// Table functions, MFUNC + 6n.
enum Function : int { kMin = 3, kMax = 4, kSwap = 8, kChanged = 9, kCheckCts = 10, kExpired = 11 };

using module_map::kProgramRegisters;
constexpr std::uint64_t kSliceUs = 10000;
constexpr std::uint32_t kVirtualSliceRelinqs = 1000;

bool allowed_in_subroutine(int k) {
  return k == kFindTrm || k == kGenRdx || k == kCvtRdx || k == kNxtInp || k == kTstNxt || k == kRsub ||
         k == kRset || (k >= kMfuncFirst && k <= kMfuncLast);
}

}  // namespace

void Module::raise(Fault f) {
  if (reason_ == kReasonFault) return;
  reason_ = kReasonFault;
  fault_ = f;
  fault_pc_ = cpu_->pc();
  cpu_->stop();
}

void Module::give_up(int reason) {
  reason_ = reason;
  cpu_->stop();
}

void Module::on_firmware(std::uint32_t address) {
  if (reason_ != kReasonNone) return;  // already stopping
  if (address == kSubroutineReturn) {
    if (in_subroutine_) {
      give_up(kReasonReturned);
    } else {
      raise(Fault::kBadCall);
    }
    return;
  }
  if (address == kWaitReturn) {
    if (in_subroutine_) {
      raise(Fault::kBadCall);
    } else {
      give_up(kReasonWaitAgain);
    }
    return;
  }
  if (address < kEntryBase || address >= kEntryEnd || (address - kEntryBase) % kEntrySize != 0) {
    raise(Fault::kBadCall);
    return;
  }
  entry(static_cast<int>((address - kEntryBase) / kEntrySize));
}

bool Module::stack_word(int offset, std::uint16_t& value) {
  if (cpu_->read16(cpu_->a(7) + static_cast<std::uint32_t>(offset), value)) return true;
  raise(Fault::kGuardPage);
  return false;
}

bool Module::set_stack_word(int offset, std::uint16_t value) {
  if (cpu_->write16(cpu_->a(7) + static_cast<std::uint32_t>(offset), value)) return true;
  raise(Fault::kGuardPage);
  return false;
}

std::uint16_t Module::get_register(int reg) {
  if (auto it = journal_.find(reg); it != journal_.end()) return it->second;
  return host_.read_register(reg);
}

void Module::put_register(int reg, std::uint16_t value) {
  if (test_input_ != nullptr) {
    journal_[reg] = value;
    return;
  }
  host_.write_register(reg, value);
  if (commands_pending_ && !in_subroutine_) give_up(kReasonCommand);
}

// The next input character of a pattern test.  While the test has
// translation k switched on (TRNSON bit k-1, by TON in the pattern), the
// from-string of translation k in the input reads as its to-string, as the
// translation turns a message on its way out.
bool Module::next_input(std::uint8_t& ch) {
  if (test_input_ == nullptr) {
    raise(Fault::kBadCall);
    return false;
  }
  const std::deque<std::uint8_t>& in = *test_input_;
  for (;;) {
    if (!test_pending_.empty()) {
      ch = static_cast<std::uint8_t>(test_pending_.front());
      test_pending_.erase(0, 1);
      return true;
    }
    if (test_cursor_ >= in.size()) {
      give_up(kReasonIncomplete);
      return false;
    }
    std::uint8_t on = 0;
    cpu_->read(current_->a5() + kA5TrnsOn, std::span(&on, 1));
    bool took = false;
    if (on != 0) {
      std::array<Translation, 8> table;
      if (!read_translations(table)) return false;
      for (std::size_t k = 0; k < 8 && !took; ++k) {
        const Translation& t = table[k];
        if ((on >> k & 1) == 0 || !t.registered || t.from.empty()) continue;
        const std::size_t n = std::min(t.from.size(), in.size() - test_cursor_);
        if (!std::equal(t.from.begin(), t.from.begin() + static_cast<long>(n),
                        in.begin() + static_cast<long>(test_cursor_)))
          continue;
        if (n < t.from.size()) {  // it may be the translation: wait for the rest
          give_up(kReasonIncomplete);
          return false;
        }
        test_cursor_ += n;
        test_pending_ = t.to;
        took = true;
      }
    }
    if (!took) {
      ch = in[test_cursor_++];
      return true;
    }
  }
}

void Module::entry(int k) {
  if (in_subroutine_ && !allowed_in_subroutine(k)) {
    raise(Fault::kBadCall);
    return;
  }
  const std::size_t port = static_cast<std::size_t>(current_->number - 1);
  switch (k) {
    case kRsub: {
      std::uint16_t reg = 0;
      if (!stack_word(4, reg)) return;
      if (reg < 1 || reg > kProgramRegisters) return raise(Fault::kRegisterRange);
      set_stack_word(4, get_register(reg));
      return;
    }
    case kRset: {
      const std::uint32_t reg = (cpu_->d(1) & 0xFFFF) + 1;
      if (reg > kProgramRegisters) return raise(Fault::kRegisterRange);
      put_register(static_cast<int>(reg), static_cast<std::uint16_t>(cpu_->d(0)));
      return;
    }
    case kRelinq: {
      cpu_->write32(current_->a5() + kA5Timer, now_ticks());
      ++relinqs_;
      const bool over = options_.virtual_time
                            ? relinqs_ >= kVirtualSliceRelinqs
                            : (relinqs_ % 64 == 0 && monotonic_us() - slice_started_us_ >= kSliceUs);
      if (over) {
        give_up(kReasonRelinq);
      } else if (commands_pending_) {
        give_up(kReasonCommand);
      }
      return;
    }
    case kWait:
      return give_up(kReasonWait);
    case kHalt:
      return give_up(kReasonHalt);
    case kDelay:
      return give_up(kReasonDelay);
    case kOnChng:
      return give_up(kReasonOnChange);
    case kOnRecv: {
      // d0, the minimum length, is not needed: see try_patterns.
      Channel::Receive r{cpu_->a(0), cpu_->a(1)};
      for (auto& old : current_->receives) {
        if (old.test == r.test) {
          old = r;
          return;
        }
      }
      current_->receives.push_back(r);
      return;
    }
    case kTrnsmt:
      return transmit();
    case kTrnslt:
      return translate();
    case kGenRdx: {
      std::string text;
      const auto width = static_cast<std::int16_t>(cpu_->d(1));
      if (!format_radix(static_cast<std::uint16_t>(cpu_->d(0)), static_cast<std::uint16_t>(cpu_->d(2)), width,
                        text))
        return raise(Fault::kBadParameter);
      const std::uint32_t at = cpu_->a(0);
      if (!cpu_->write(at, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())))
        return raise(Fault::kGuardPage);
      cpu_->set_a(0, at + static_cast<std::uint32_t>(text.size()));
      cpu_->set_d(0, static_cast<std::uint32_t>(text.size()));
      return;
    }
    case kNxtInp: {
      std::uint8_t ch = 0;
      if (next_input(ch)) cpu_->set_d(0, ch);
      return;
    }
    case kTstNxt: {
      std::uint8_t ch = 0;
      if (next_input(ch) && ch != (cpu_->d(0) & 0xFF)) give_up(kReasonMismatch);
      return;
    }
    case kFindTrm: {
      if (test_input_ == nullptr) return raise(Fault::kBadCall);
      const auto term = static_cast<std::uint8_t>(cpu_->d(3));
      for (std::size_t i = test_cursor_; i < test_input_->size(); ++i) {
        if ((*test_input_)[i] == term) {
          cpu_->set_d(0, static_cast<std::uint32_t>(i - test_cursor_));
          return;
        }
      }
      return give_up(kReasonIncomplete);
    }
    case kCvtRdx: {
      if (test_input_ == nullptr) return raise(Fault::kBadCall);
      const std::size_t count = cpu_->d(1) & 0xFFFF;
      const std::uint32_t reg = (cpu_->d(0) & 0xFFFF) + 1;
      if (reg > kProgramRegisters) return raise(Fault::kRegisterRange);
      if (test_cursor_ + count > test_input_->size()) return give_up(kReasonIncomplete);
      std::string text(test_input_->begin() + static_cast<long>(test_cursor_),
                       test_input_->begin() + static_cast<long>(test_cursor_ + count));
      std::uint16_t value = 0;
      if (!parse_radix(text, static_cast<std::uint16_t>(cpu_->d(2)), value)) {
        const int radix = cpu_->d(2) & 0x3FFF;
        if (radix != 2 && radix != 8 && radix != 10 && radix != 16 && radix != 17 && radix != 100)
          return raise(Fault::kBadParameter);
        return give_up(kReasonMismatch);
      }
      test_cursor_ += count;
      put_register(static_cast<int>(reg), value);
      return;
    }
    case kRts:
      return set_rts(static_cast<int>(port + 1), (cpu_->d(0) & 1) != 0);
    case kSread:
      return sy_max_transfer(false);
    case kSwrite:
      return sy_max_transfer(true);
    case kSprint:
      return sy_max_print();
    case kPread:
      return program_transfer(false);
    case kPwrite:
      return program_transfer(true);
    default:
      break;
  }
  if (k >= kSetFirst && k <= kSetLast)
    return set_parameter(k - kSetFirst, static_cast<std::uint16_t>(cpu_->d(0)));
  if (k >= kMfuncFirst && k <= kMfuncLast) return function(k - kMfuncFirst);
  raise(Fault::kBadCall);
}

void Module::set_parameter(int n, std::uint16_t value) {
  const int port = current_->number;
  PortState next = program_view(port);
  PortSettings& s = next.settings;
  auto flag = [&](bool& f) {
    if (value > 1) return false;
    f = value == 1;
    return true;
  };
  bool ok = true;
  std::string what;
  switch (n) {
    case 0:
      ok = value >= 50 && value <= 28800;
      if (ok) s.baud = value;
      what = "BAUD " + std::to_string(value);
      break;
    case 1:
      ok = value >= 5 && value <= 8;
      if (ok) s.data_bits = value;
      what = "DATA " + std::to_string(value);
      break;
    case 2:
      ok = value <= 2;
      if (ok) s.parity = value;
      what = "PARITY " + std::to_string(value);
      break;
    case 3:
      ok = flag(s.capitalize);
      what = "CAPITALIZE " + std::to_string(value);
      break;
    case 4:
      ok = value >= 1 && value <= 2;
      if (ok) s.stop_bits = value;
      what = "STOP " + std::to_string(value);
      break;
    case 5:
      ok = flag(s.debug);
      what = "DEBUG " + std::to_string(value);
      break;
    case 6:
      ok = flag(s.full_duplex);
      what = "DUPLEX " + std::to_string(value);
      break;
    case 7:
      ok = flag(s.program_mode);
      what = std::string("MODE ") + (value == 1 ? "TXL" : "SYMAX");
      break;
    case 8:
      ok = flag(s.multidrop);
      what = "MULTIDROP " + std::to_string(value);
      break;
    case 9:
      if (value == 0xFFFF) {
        next.light = !next.light;
      } else {
        ok = flag(next.light);
      }
      what = std::string("LIGHT ") + (next.light ? "on" : "off");
      break;
    default:
      ok = false;
  }
  if (!ok) return raise(Fault::kBadParameter);
  change_port(port, next, what);
}

void Module::function(int n) {
  std::uint16_t a = 0, b = 0;
  switch (n) {
    case kMin:
    case kMax:
      if (!stack_word(4, b) || !stack_word(6, a)) return;
      set_stack_word(4, (static_cast<std::int16_t>(a) < static_cast<std::int16_t>(b)) == (n == kMin) ? a : b);
      return;
    case kSwap:
      if (!stack_word(4, a)) return;
      set_stack_word(4, static_cast<std::uint16_t>(a << 8 | a >> 8));
      return;
    case kChanged: {
      std::uint16_t mask = 0, reg = 0;
      if (!stack_word(4, mask) || !stack_word(6, reg)) return;
      if (reg < 1 || reg > kProgramRegisters) return raise(Fault::kRegisterRange);
      const auto v = static_cast<std::uint16_t>(get_register(reg) & mask);
      const std::uint32_t key = static_cast<std::uint32_t>(reg) << 16 | mask;
      auto [it, fresh] = current_->changed_seen.try_emplace(key, v);
      const bool changed = !fresh && it->second != v;
      it->second = v;
      set_stack_word(4, changed ? 1 : 0);
      return;
    }
    case kCheckCts: {
      const bool cts = (host_.read_register(module_map::kCtsRegister) >> (current_->number - 1) & 1) != 0;
      set_stack_word(4, cts ? 1 : 0);
      return;
    }
    case kExpired: {
      // The parameter is the deadline itself (the value SET TIMER stored),
      // compared with the low word of the tick count across its wrap.
      std::uint16_t deadline = 0;
      if (!stack_word(4, deadline)) return;
      const auto now = static_cast<std::uint16_t>(now_ticks());
      const auto past = static_cast<std::int16_t>(static_cast<std::uint16_t>(now - deadline));
      set_stack_word(4, past >= 0 ? 1 : 0);
      return;
    }
    default:
      return checksum_function(n);  // the rest are the checksums
  }
}

void Module::transmit() {
  const std::uint32_t length = cpu_->d(0) & 0xFFFF;
  std::uint32_t buffer = 0;
  if (!cpu_->read32(current_->a5() + kA5Output, buffer)) return raise(Fault::kGuardPage);
  std::vector<std::uint8_t> bytes(length);
  if (!cpu_->read(buffer, bytes)) return raise(Fault::kGuardPage);
  const int port = current_->number;
  const PortSettings& s = program_view(port).settings;
  if (s.capitalize)
    for (auto& b : bytes) b = static_cast<std::uint8_t>(std::toupper(b));
  if (!s.program_mode) {
    host_.note("port " + std::to_string(port) + " belongs to the link: " + std::to_string(length) +
               " bytes not sent");
    return;
  }
  if (!send_on_port(port, bytes, true)) {
    current_->output_wait = bytes.size();
    give_up(kReasonOutputFull);
  }
}

// The translations the channel registered (TRANSL, TRNSRG); false after a
// fault.
bool Module::read_translations(std::array<Translation, 8>& table) {
  std::uint8_t registered = 0;
  cpu_->read(current_->a5() + kA5TrnsReg, std::span(&registered, 1));
  for (std::uint32_t k = 0; k < 8; ++k) {
    const std::uint32_t at = current_->a5() + kA5Transl + kA5TranslSize * k;
    Translation& t = table[k];
    t.registered = (registered >> k & 1) != 0;
    if (!t.registered) continue;
    std::uint16_t from_len = 0, to_len = 0;
    std::uint32_t from = 0, to = 0;
    cpu_->read16(at, from_len);
    cpu_->read32(at + 2, from);
    cpu_->read16(at + 6, to_len);
    cpu_->read32(at + 8, to);
    if (from_len > 256 || to_len > 256) {
      raise(Fault::kBadParameter);
      return false;
    }
    t.from.assign(from_len, '\0');
    t.to.assign(to_len, '\0');
    if (!cpu_->read(from, std::span(reinterpret_cast<std::uint8_t*>(t.from.data()), from_len)) ||
        !cpu_->read(to, std::span(reinterpret_cast<std::uint8_t*>(t.to.data()), to_len))) {
      raise(Fault::kGuardPage);
      return false;
    }
  }
  return true;
}

void Module::translate() {
  const std::uint32_t count = cpu_->d(1) & 0xFFFF;
  const std::uint32_t sp = cpu_->a(7);
  std::uint32_t ret = 0;
  if (count > 1024 || !cpu_->read32(sp, ret)) return raise(Fault::kBadParameter);
  std::vector<std::uint32_t> marks(count);
  for (std::uint32_t i = 0; i < count; ++i) {  // the first pushed is the deepest
    if (!cpu_->read32(sp + 4 + 4 * (count - 1 - i), marks[i])) return raise(Fault::kGuardPage);
  }
  const std::uint32_t start = cpu_->a(2);
  const std::uint32_t end = cpu_->a(0);
  if (end < start || end - start > kOutputBytes) return raise(Fault::kBadParameter);
  std::string message(end - start, '\0');
  if (!cpu_->read(start, std::span(reinterpret_cast<std::uint8_t*>(message.data()), message.size())))
    return raise(Fault::kGuardPage);
  std::array<Translation, 8> table;
  if (!read_translations(table)) return;
  const std::string out = apply_translations(message, start, marks, table);
  if (!cpu_->write(start, std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size())))
    return raise(Fault::kGuardPage);
  const auto length = static_cast<std::uint32_t>(out.size());
  cpu_->set_a(0, start + length);
  cpu_->set_d(0, length);
  cpu_->set_d(2, length);
  // The marks leave the stack with the return.
  const std::uint32_t new_sp = sp + 4 * count;
  cpu_->write32(new_sp, ret);
  cpu_->set_a(7, new_sp);
}

void Module::on_exception(int vector) {
  if (current_ == nullptr) return;
  switch (vector) {
    case kVectorTrap0 + 1:
      return float_trap();
    case kVectorIllegal:
    case 10:  // line A
    case 11:  // line F
      return raise(Fault::kIllegalInstruction);
    case kVectorDivideByZero:
      return raise(Fault::kDivideByZero);
    case kVectorChk:
      return raise(Fault::kCheck);
    case kVectorPrivilege:
      return raise(Fault::kPrivilege);
    case kVectorAddressError:
      return raise(Fault::kGuardPage);
    default:
      return raise(Fault::kOtherException);
  }
}

void Module::float_trap() {
  const std::uint32_t pc = cpu_->pc();
  std::uint16_t op = 0;
  if (!cpu_->read16(pc + 2, op)) return raise(Fault::kGuardPage);
  FloatMachine m;
  const std::uint32_t frame = cpu_->a(6) - 32;
  for (int b = 0; b < 8; ++b) {
    if (!cpu_->read32(frame + 28 - 4 * static_cast<std::uint32_t>(b), m.fp[static_cast<std::size_t>(b)]))
      return raise(Fault::kGuardPage);
  }
  for (int i = 0; i < 8; ++i) m.d[static_cast<std::size_t>(i)] = cpu_->d(i);
  cpu_->read32(pc + 4, m.constant);
  const FloatOutcome r = float_operation(op, m);
  if (!r.ok) return raise(Fault::kIllegalInstruction);
  for (int b = 0; b < 8; ++b)
    cpu_->write32(frame + 28 - 4 * static_cast<std::uint32_t>(b), m.fp[static_cast<std::size_t>(b)]);
  for (int i = 0; i < 8; ++i) cpu_->set_d(i, m.d[static_cast<std::size_t>(i)]);
  if (r.sets_ccr) cpu_->set_ccr(r.ccr);
  cpu_->set_pc(pc + 4 + 2 * static_cast<std::uint32_t>(r.extra_words));
}

}  // namespace txl::emu
