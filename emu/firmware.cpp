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
#include "emu/ports.h"
#include "emu/radix.h"
#include "emu/translate.h"

namespace txl::emu {
namespace {

using module_map::kProgramRegisters;
constexpr std::uint64_t kSliceUs = 10000;
constexpr std::uint32_t kVirtualSliceRelinqs = 1000;

}  // namespace

void Module::raise(Fault f) {
  if (run_.reason == kReasonFault) return;
  run_.reason = kReasonFault;
  run_.fault = f;
  run_.fault_pc = cpu_->pc();
  cpu_->stop();
}

void Module::give_up(int reason) {
  run_.reason = reason;
  cpu_->stop();
}

void Module::on_firmware(std::uint32_t address) {
  if (run_.reason != kReasonNone) return;  // already stopping
  if (address == kSubroutineReturn) {
    if (run_.in_subroutine) {
      give_up(kReasonReturned);
    } else {
      raise(Fault::kBadCall);
    }
    return;
  }
  if (address == kWaitReturn) {
    if (run_.in_subroutine) {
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
  if (auto it = test_.journal.find(reg); it != test_.journal.end()) return it->second;
  return host_.read_register(reg);
}

void Module::put_register(int reg, std::uint16_t value) {
  if (test_.input != nullptr) {
    test_.journal[reg] = value;
    return;
  }
  host_.write_register(reg, value);
  if (commands_.pending() && !run_.in_subroutine) give_up(kReasonCommand);
}

// The next input character of a pattern test.  While the test has
// translation k switched on (TRNSON bit k-1, by TON in the pattern), the
// from-string of translation k in the input reads as its to-string, as the
// translation turns a message on its way out.
bool Module::next_input(std::uint8_t& ch) {
  if (test_.input == nullptr) {
    raise(Fault::kBadCall);
    return false;
  }
  const std::deque<std::uint8_t>& in = *test_.input;
  for (;;) {
    if (!test_.pending.empty()) {
      ch = static_cast<std::uint8_t>(test_.pending.front());
      test_.pending.erase(0, 1);
      return true;
    }
    if (test_.cursor >= in.size()) {
      give_up(kReasonIncomplete);
      return false;
    }
    std::uint8_t on = 0;
    cpu_->read(run_.channel->a5() + kA5TrnsOn, std::span(&on, 1));
    bool took = false;
    if (on != 0) {
      std::array<Translation, 8> table;
      if (!read_translations(table)) return false;
      for (std::size_t k = 0; k < 8 && !took; ++k) {
        const Translation& t = table[k];
        if ((on >> k & 1) == 0 || !t.registered || t.from.empty()) continue;
        const std::size_t n = std::min(t.from.size(), in.size() - test_.cursor);
        if (!std::equal(t.from.begin(), t.from.begin() + static_cast<long>(n),
                        in.begin() + static_cast<long>(test_.cursor)))
          continue;
        if (n < t.from.size()) {  // it may be the translation: wait for the rest
          give_up(kReasonIncomplete);
          return false;
        }
        test_.cursor += n;
        test_.pending = t.to;
        took = true;
      }
    }
    if (!took) {
      ch = in[test_.cursor++];
      return true;
    }
  }
}

// The entries' handlers, one a row of kEntryTable; `n` counts from the
// row's first entry (the parameter of SET+6*n, the function of MFUNC+6*n).
struct Module::Entries {
  static void rsub(Module& m, int) {
    std::uint16_t reg = 0;
    if (!m.stack_word(4, reg)) return;
    if (reg < 1 || reg > kProgramRegisters) return m.raise(Fault::kRegisterRange);
    m.set_stack_word(4, m.get_register(reg));
  }
  static void rset(Module& m, int) {
    const std::uint32_t reg = (m.cpu_->d(1) & 0xFFFF) + 1;
    if (reg > kProgramRegisters) return m.raise(Fault::kRegisterRange);
    m.put_register(static_cast<int>(reg), static_cast<std::uint16_t>(m.cpu_->d(0)));
  }
  static void relinq(Module& m, int) {
    m.cpu_->write32(m.run_.channel->a5() + kA5Timer, m.now_ticks());
    ++m.run_.relinqs;
    const bool over = m.options_.virtual_time ? m.run_.relinqs >= kVirtualSliceRelinqs
                                              : (m.run_.relinqs % 64 == 0 &&
                                                 monotonic_us() - m.run_.slice_started_us >= kSliceUs);
    if (over) {
      m.give_up(kReasonRelinq);
    } else if (m.commands_.pending()) {
      m.give_up(kReasonCommand);
    }
  }
  template <int kReason>
  static void give_up(Module& m, int) {
    m.give_up(kReason);
  }
  static void on_recv(Module& m, int) {
    // d0, the minimum length, is not needed: see try_patterns.
    Channel::Receive r{m.cpu_->a(0), m.cpu_->a(1)};
    for (auto& old : m.run_.channel->receives) {
      if (old.test == r.test) {
        old = r;
        return;
      }
    }
    m.run_.channel->receives.push_back(r);
  }
  static void transmit(Module& m, int) { m.transmit(); }
  static void translate(Module& m, int) { m.translate(); }
  static void gen_rdx(Module& m, int) {
    Cpu& cpu = *m.cpu_;
    std::string text;
    const auto width = static_cast<std::int16_t>(cpu.d(1));
    if (!format_radix(static_cast<std::uint16_t>(cpu.d(0)), static_cast<std::uint16_t>(cpu.d(2)), width,
                      text))
      return m.raise(Fault::kBadParameter);
    const std::uint32_t at = cpu.a(0);
    if (!cpu.write(at, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())))
      return m.raise(Fault::kGuardPage);
    cpu.set_a(0, at + static_cast<std::uint32_t>(text.size()));
    cpu.set_d(0, static_cast<std::uint32_t>(text.size()));
  }
  static void nxt_inp(Module& m, int) {
    std::uint8_t ch = 0;
    if (m.next_input(ch)) m.cpu_->set_d(0, ch);
  }
  static void tst_nxt(Module& m, int) {
    std::uint8_t ch = 0;
    if (m.next_input(ch) && ch != (m.cpu_->d(0) & 0xFF)) m.give_up(kReasonMismatch);
  }
  static void find_trm(Module& m, int) {
    if (m.test_.input == nullptr) return m.raise(Fault::kBadCall);
    const auto term = static_cast<std::uint8_t>(m.cpu_->d(3));
    for (std::size_t i = m.test_.cursor; i < m.test_.input->size(); ++i) {
      if ((*m.test_.input)[i] == term) {
        m.cpu_->set_d(0, static_cast<std::uint32_t>(i - m.test_.cursor));
        return;
      }
    }
    m.give_up(kReasonIncomplete);
  }
  static void cvt_rdx(Module& m, int) {
    Cpu& cpu = *m.cpu_;
    if (m.test_.input == nullptr) return m.raise(Fault::kBadCall);
    const std::size_t count = cpu.d(1) & 0xFFFF;
    const std::uint32_t reg = (cpu.d(0) & 0xFFFF) + 1;
    if (reg > kProgramRegisters) return m.raise(Fault::kRegisterRange);
    if (m.test_.cursor + count > m.test_.input->size()) return m.give_up(kReasonIncomplete);
    std::string text(m.test_.input->begin() + static_cast<long>(m.test_.cursor),
                     m.test_.input->begin() + static_cast<long>(m.test_.cursor + count));
    std::uint16_t value = 0;
    if (!parse_radix(text, static_cast<std::uint16_t>(cpu.d(2)), value)) {
      const int radix = cpu.d(2) & 0x3FFF;
      if (radix != 2 && radix != 8 && radix != 10 && radix != 16 && radix != 17 && radix != 100)
        return m.raise(Fault::kBadParameter);
      return m.give_up(kReasonMismatch);
    }
    m.test_.cursor += count;
    m.put_register(static_cast<int>(reg), value);
  }
  static void rts(Module& m, int) {
    m.ports_->set_rts(m.run_.channel->number, (m.cpu_->d(0) & 1) != 0, m.now_ticks() * kTickUs);
  }
  static void sread(Module& m, int) { m.sy_max_transfer(false); }
  static void swrite(Module& m, int) { m.sy_max_transfer(true); }
  static void sprint(Module& m, int) { m.sy_max_print(); }
  static void pread(Module& m, int) { m.program_transfer(false); }
  static void pwrite(Module& m, int) { m.program_transfer(true); }
  static void set(Module& m, int n) { m.set_parameter(n, static_cast<std::uint16_t>(m.cpu_->d(0))); }
  static void function(Module& m, int n) { m.function(n); }
};

namespace {

// Where an entry may be called: pattern tests and the register code of ON
// CHANGE run as subroutines of the firmware and may only read input,
// registers and the table functions.
enum class Where { kProgram, kAlsoInSubroutine };

struct EntryRow {
  firmware::Entry entry;
  int count;  // the entries of a family (SET, MFUNC); 1 for the others
  void (*handler)(Module&, int);
  Where where;
};

using E = Module::Entries;
constexpr Where kP = Where::kProgram;
constexpr Where kS = Where::kAlsoInSubroutine;
constexpr int kSetCount = static_cast<int>(firmware::kSetParameters.size());
constexpr int kFunctionCount = static_cast<int>(firmware::kFunctionNames.size());

constexpr std::array kEntryTable = {
    EntryRow{firmware::kFindTrm, 1, E::find_trm, kS},
    EntryRow{firmware::kTrnsmt, 1, E::transmit, kP},
    EntryRow{firmware::kGenRdx, 1, E::gen_rdx, kS},
    EntryRow{firmware::kCvtRdx, 1, E::cvt_rdx, kS},
    EntryRow{firmware::kNxtInp, 1, E::nxt_inp, kS},
    EntryRow{firmware::kTstNxt, 1, E::tst_nxt, kS},
    EntryRow{firmware::kOnRecv, 1, E::on_recv, kP},
    EntryRow{firmware::kOnChng, 1, E::give_up<kReasonOnChange>, kP},
    EntryRow{firmware::kWait, 1, E::give_up<kReasonWait>, kP},
    EntryRow{firmware::kHalt, 1, E::give_up<kReasonHalt>, kP},
    EntryRow{firmware::kRsub, 1, E::rsub, kS},
    EntryRow{firmware::kRset, 1, E::rset, kS},
    EntryRow{firmware::kRelinq, 1, E::relinq, kP},
    EntryRow{firmware::kDelay, 1, E::give_up<kReasonDelay>, kP},
    EntryRow{firmware::kRts, 1, E::rts, kP},
    EntryRow{firmware::kSread, 1, E::sread, kP},
    EntryRow{firmware::kSwrite, 1, E::swrite, kP},
    EntryRow{firmware::kSprint, 1, E::sprint, kP},
    EntryRow{firmware::kSet, kSetCount, E::set, kP},
    EntryRow{firmware::kMfunc, kFunctionCount, E::function, kS},
    EntryRow{firmware::kTrnslt, 1, E::translate, kP},
    EntryRow{firmware::kPread, 1, E::pread, kP},
    EntryRow{firmware::kPwrite, 1, E::pwrite, kP},
};

// Entry number -> its row (null: no such entry, a bad call).
struct EntryIndex {
  std::array<const EntryRow*, firmware::kEntryCount> row{};
  bool each_once = true;  // no entry number has two rows
};
constexpr EntryIndex make_entry_index() {
  EntryIndex index;
  for (const EntryRow& r : kEntryTable) {
    for (int k = firmware::entry_index(r.entry.address); k < firmware::entry_index(r.entry.address) + r.count;
         ++k) {
      if (index.row[static_cast<std::size_t>(k)] != nullptr) index.each_once = false;
      index.row[static_cast<std::size_t>(k)] = &r;
    }
  }
  return index;
}
constexpr EntryIndex kEntryIndex = make_entry_index();

// Every entry of the contract has a row, and a row only one entry of it.
constexpr bool table_matches_contract() {
  if (!kEntryIndex.each_once || kEntryTable.size() != firmware::kEntries.size()) return false;
  for (std::size_t i = 0; i < kEntryTable.size(); ++i)
    if (kEntryTable[i].entry.address != firmware::kEntries[i].address) return false;
  return true;
}
static_assert(table_matches_contract(),
              "kEntryTable must hold every entry of the contract once, in its order");

}  // namespace

void Module::entry(int k) {
  const EntryRow* row =
      k >= 0 && k < firmware::kEntryCount ? kEntryIndex.row[static_cast<std::size_t>(k)] : nullptr;
  if (row == nullptr || (run_.in_subroutine && row->where != Where::kAlsoInSubroutine))
    return raise(Fault::kBadCall);
  row->handler(*this, k - firmware::entry_index(row->entry.address));
}

namespace {

// What SET+6*n changes: a number or a flag of the port's settings (the
// values each takes are the contract's), or the light.  A flag's note
// names its state with `on`/`off` where it has words for them.
struct SetRow {
  std::string_view name;
  unsigned PortSettings::*number;
  bool PortSettings::*flag;
  const char* on;
  const char* off;
};
constexpr std::array kSetRows = {
    SetRow{"BAUD", &PortSettings::baud, nullptr, nullptr, nullptr},
    SetRow{"DATA", &PortSettings::data_bits, nullptr, nullptr, nullptr},
    SetRow{"PARITY", &PortSettings::parity, nullptr, nullptr, nullptr},
    SetRow{"CAPITALIZE", nullptr, &PortSettings::capitalize, nullptr, nullptr},
    SetRow{"STOP", &PortSettings::stop_bits, nullptr, nullptr, nullptr},
    SetRow{"DEBUG", nullptr, &PortSettings::debug, nullptr, nullptr},
    SetRow{"DUPLEX", nullptr, &PortSettings::full_duplex, nullptr, nullptr},
    SetRow{"MODE", nullptr, &PortSettings::program_mode, "TXL", "SYMAX"},
    SetRow{"MULTIDROP", nullptr, &PortSettings::multidrop, nullptr, nullptr},
    SetRow{"LIGHT", nullptr, nullptr, "on", "off"},  // the light is no port setting
};
constexpr bool set_rows_match_contract() {
  if (kSetRows.size() != firmware::kSetParameters.size()) return false;
  for (std::size_t n = 0; n < kSetRows.size(); ++n)
    if (kSetRows[n].name != firmware::kSetParameters[n].name) return false;
  return true;
}
static_assert(set_rows_match_contract(), "kSetRows must name the contract's SET parameters in order");

}  // namespace

void Module::set_parameter(int n, std::uint16_t value) {
  const firmware::SetParameter& p = firmware::kSetParameters[static_cast<std::size_t>(n)];
  const SetRow& row = kSetRows[static_cast<std::size_t>(n)];
  const int port = run_.channel->number;
  PortState next = ports_->program_view(port);
  bool state = false;
  if (row.number == nullptr && row.flag == nullptr && value == firmware::kLightToggle) {
    next.light = !next.light;
    state = next.light;
  } else if (value < p.low || value > p.high) {
    return raise(Fault::kBadParameter);
  } else if (row.number != nullptr) {
    next.settings.*row.number = value;
  } else {
    bool& flag = row.flag != nullptr ? next.settings.*row.flag : next.light;
    flag = value == 1;
    state = flag;
  }
  const std::string what = std::string(row.name) + " " +
                           (row.on == nullptr ? std::to_string(value)
                            : state           ? row.on
                                              : row.off);
  ports_->change(port, next, what, now_ticks() * kTickUs);
}

void Module::function(int n) {
  std::uint16_t a = 0, b = 0;
  switch (n) {
    case firmware::kFuncMin:
    case firmware::kFuncMax:
      if (!stack_word(4, b) || !stack_word(6, a)) return;
      set_stack_word(
          4,
          (static_cast<std::int16_t>(a) < static_cast<std::int16_t>(b)) == (n == firmware::kFuncMin) ? a : b);
      return;
    case firmware::kFuncSwap:
      if (!stack_word(4, a)) return;
      set_stack_word(4, static_cast<std::uint16_t>(a << 8 | a >> 8));
      return;
    case firmware::kFuncChanged: {
      std::uint16_t mask = 0, reg = 0;
      if (!stack_word(4, mask) || !stack_word(6, reg)) return;
      if (reg < 1 || reg > kProgramRegisters) return raise(Fault::kRegisterRange);
      const auto v = static_cast<std::uint16_t>(get_register(reg) & mask);
      const std::uint32_t key = static_cast<std::uint32_t>(reg) << 16 | mask;
      auto [it, fresh] = run_.channel->changed_seen.try_emplace(key, v);
      const bool changed = !fresh && it->second != v;
      it->second = v;
      set_stack_word(4, changed ? 1 : 0);
      return;
    }
    case firmware::kFuncCheckCts: {
      const bool cts = (host_.read_register(module_map::kCtsRegister) >> (run_.channel->number - 1) & 1) != 0;
      set_stack_word(4, cts ? 1 : 0);
      return;
    }
    case firmware::kFuncExpired: {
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
  if (!cpu_->read32(run_.channel->a5() + kA5Output, buffer)) return raise(Fault::kGuardPage);
  std::vector<std::uint8_t> bytes(length);
  if (!cpu_->read(buffer, bytes)) return raise(Fault::kGuardPage);
  const int port = run_.channel->number;
  const PortSettings& s = ports_->program_view(port).settings;
  if (s.capitalize)
    for (auto& b : bytes) b = static_cast<std::uint8_t>(std::toupper(b));
  if (!s.program_mode) {
    host_.note("port " + std::to_string(port) + " belongs to the link: " + std::to_string(length) +
               " bytes not sent");
    return;
  }
  if (!send_on_port(port, bytes, true)) {
    run_.channel->output_wait = bytes.size();
    give_up(kReasonOutputFull);
  }
}

// The translations the channel registered (TRANSL, TRNSRG); false after a
// fault.
bool Module::read_translations(std::array<Translation, 8>& table) {
  std::uint8_t registered = 0;
  cpu_->read(run_.channel->a5() + kA5TrnsReg, std::span(&registered, 1));
  for (std::uint32_t k = 0; k < 8; ++k) {
    const std::uint32_t at = run_.channel->a5() + kA5Transl + kA5TranslSize * k;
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
  if (run_.channel == nullptr) return;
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
