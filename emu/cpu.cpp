// The Unicorn engine behind Cpu.  Hooks are C callbacks that forward to the
// std::function kept in a Hook record; the records live as long as the Cpu.
#include "emu/cpu.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>

namespace txl::emu {
namespace {

// Model constant 0 of this Unicorn is the plain 68000 (1 would be a 68020).
constexpr int kPlain68000Model = 0;
// User mode, interrupts enabled: privileged instructions (stop, reset,
// move to SR) raise exception 8 and become faults.
constexpr std::uint16_t kUserMode = 0x0000;
// A run ends only by stop() or a fault: this address is never reached.
constexpr std::uint64_t kNoEnd = 0xFFFFFFFFull;

uc_engine* engine(void* uc) { return static_cast<uc_engine*>(uc); }

constexpr std::array<int, 8> kD = {UC_M68K_REG_D0, UC_M68K_REG_D1, UC_M68K_REG_D2, UC_M68K_REG_D3,
                                   UC_M68K_REG_D4, UC_M68K_REG_D5, UC_M68K_REG_D6, UC_M68K_REG_D7};
constexpr std::array<int, 8> kA = {UC_M68K_REG_A0, UC_M68K_REG_A1, UC_M68K_REG_A2, UC_M68K_REG_A3,
                                   UC_M68K_REG_A4, UC_M68K_REG_A5, UC_M68K_REG_A6, UC_M68K_REG_A7};

std::uint32_t reg_read(void* uc, int id) {
  std::uint32_t v = 0;
  uc_reg_read(engine(uc), id, &v);
  return v;
}

void reg_write(void* uc, int id, std::uint32_t v) { uc_reg_write(engine(uc), id, &v); }

}  // namespace

struct Cpu::Hook {
  std::function<void(std::uint32_t)> call;
  std::function<void(std::uint32_t, std::uint32_t)> write;
  uc_hook handle = 0;
  int number = 0;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

namespace {

void code_callback(uc_engine*, std::uint64_t address, std::uint32_t, void* user) {
  static_cast<std::function<void(std::uint32_t)>*>(user)->operator()(static_cast<std::uint32_t>(address));
}

void write_callback(uc_engine*, uc_mem_type, std::uint64_t address, int, std::int64_t value, void* user) {
  static_cast<std::function<void(std::uint32_t, std::uint32_t)>*>(user)->operator()(
      static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(value));
}

void interrupt_callback(uc_engine*, std::uint32_t vector, void* user) {
  auto* hook = static_cast<std::function<void(int)>*>(user);
  if (*hook) (*hook)(static_cast<int>(vector));
}

bool invalid_callback(uc_engine*, uc_mem_type, std::uint64_t address, int, std::int64_t, void* user) {
  *static_cast<std::uint32_t*>(user) = static_cast<std::uint32_t>(address);
  return false;  // not handled: the run ends with a memory error
}

}  // namespace

std::unique_ptr<Cpu> Cpu::open(std::string& error) {
  uc_engine* uc = nullptr;
  if (uc_err e = uc_open(UC_ARCH_M68K, UC_MODE_BIG_ENDIAN, &uc); e != UC_ERR_OK) {
    error = std::string("cannot open the 68000 engine: ") + uc_strerror(e);
    return nullptr;
  }
  if (uc_err e = uc_ctl_set_cpu_model(uc, kPlain68000Model); e != UC_ERR_OK) {
    uc_close(uc);
    error = std::string("cannot choose the 68000 model: ") + uc_strerror(e);
    return nullptr;
  }
  std::unique_ptr<Cpu> cpu(new Cpu);
  cpu->uc_ = uc;
  cpu->mode_bits_ = kUserMode;
  reg_write(uc, UC_M68K_REG_SR, kUserMode);
  uc_hook h = 0;
  uc_hook_add(uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(interrupt_callback), &cpu->exception_hook_, 1, 0);
  uc_hook_add(uc, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(invalid_callback), &cpu->fault_address_, 1,
              0);
  return cpu;
}

Cpu::~Cpu() {
  if (uc_ != nullptr) uc_close(engine(uc_));
}

bool Cpu::map(std::uint32_t address, std::uint32_t size, bool writable) {
  const std::uint32_t perms = UC_PROT_READ | UC_PROT_EXEC | (writable ? UC_PROT_WRITE : 0);
  return uc_mem_map(engine(uc_), address, size, perms) == UC_ERR_OK;
}

void Cpu::protect(std::uint32_t address, std::uint32_t size, bool writable) {
  const std::uint32_t perms = UC_PROT_READ | UC_PROT_EXEC | (writable ? UC_PROT_WRITE : 0);
  uc_mem_protect(engine(uc_), address, size, perms);
}

bool Cpu::read(std::uint32_t address, std::span<std::uint8_t> bytes) const {
  return bytes.empty() || uc_mem_read(engine(uc_), address, bytes.data(), bytes.size()) == UC_ERR_OK;
}

bool Cpu::write(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  return bytes.empty() || uc_mem_write(engine(uc_), address, bytes.data(), bytes.size()) == UC_ERR_OK;
}

bool Cpu::write_code(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  if (!write(address, bytes)) return false;
  if (!bytes.empty()) uc_ctl_remove_cache(engine(uc_), address, address + bytes.size());
  return true;
}

bool Cpu::read16(std::uint32_t address, std::uint16_t& value) const {
  std::uint8_t b[2];
  if (!read(address, b)) return false;
  value = static_cast<std::uint16_t>(b[0] << 8 | b[1]);
  return true;
}

bool Cpu::read32(std::uint32_t address, std::uint32_t& value) const {
  std::uint8_t b[4];
  if (!read(address, b)) return false;
  value = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
          static_cast<std::uint32_t>(b[2]) << 8 | b[3];
  return true;
}

bool Cpu::write16(std::uint32_t address, std::uint16_t value) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  return write(address, b);
}

bool Cpu::write32(std::uint32_t address, std::uint32_t value) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                             static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  return write(address, b);
}

std::uint32_t Cpu::d(int n) const { return reg_read(uc_, kD[static_cast<std::size_t>(n)]); }
std::uint32_t Cpu::a(int n) const { return reg_read(uc_, kA[static_cast<std::size_t>(n)]); }
std::uint32_t Cpu::pc() const { return reg_read(uc_, UC_M68K_REG_PC); }
void Cpu::set_d(int n, std::uint32_t value) { reg_write(uc_, kD[static_cast<std::size_t>(n)], value); }
void Cpu::set_a(int n, std::uint32_t value) { reg_write(uc_, kA[static_cast<std::size_t>(n)], value); }
void Cpu::set_pc(std::uint32_t value) { reg_write(uc_, UC_M68K_REG_PC, value); }
void Cpu::set_ccr(std::uint16_t ccr) {
  reg_write(uc_, UC_M68K_REG_SR, static_cast<std::uint16_t>(mode_bits_ | (ccr & 0x1F)));
}

void Cpu::save(CpuContext& c) const {
  int ids[17];
  void* ptrs[17];
  for (int i = 0; i < 8; ++i) {
    ids[i] = kD[static_cast<std::size_t>(i)];
    ptrs[i] = &c.d[i];
    ids[8 + i] = kA[static_cast<std::size_t>(i)];
    ptrs[8 + i] = &c.a[i];
  }
  ids[16] = UC_M68K_REG_PC;
  ptrs[16] = &c.pc;
  uc_reg_read_batch(engine(uc_), ids, ptrs, 17);
}

void Cpu::load(const CpuContext& c) {
  int ids[17];
  void* ptrs[17];
  CpuContext copy = c;
  for (int i = 0; i < 8; ++i) {
    ids[i] = kD[static_cast<std::size_t>(i)];
    ptrs[i] = &copy.d[i];
    ids[8 + i] = kA[static_cast<std::size_t>(i)];
    ptrs[8 + i] = &copy.a[i];
  }
  ids[16] = UC_M68K_REG_PC;
  ptrs[16] = &copy.pc;
  uc_reg_write_batch(engine(uc_), ids, ptrs, 17);
}

int Cpu::on_call(std::uint32_t first, std::uint32_t last, std::function<void(std::uint32_t)> hook) {
  auto h = std::make_unique<Hook>();
  h->call = std::move(hook);
  h->number = next_hook_++;
  h->first = first;
  h->last = last;
  uc_hook_add(engine(uc_), &h->handle, UC_HOOK_CODE, reinterpret_cast<void*>(code_callback), &h->call, first,
              last);
  // Code translated before has no hook in it: drop what covers the range.
  // (A whole flush would clear the engine's 1 GB translation buffer, page by
  // page, and make it resident.)
  uc_ctl_remove_cache(engine(uc_), first, last + 1);
  const int number = h->number;
  hooks_.push_back(std::move(h));
  return number;
}

void Cpu::remove_hook(int number) {
  const auto it =
      std::find_if(hooks_.begin(), hooks_.end(), [&](const auto& h) { return h->number == number; });
  if (it == hooks_.end()) return;
  uc_hook_del(engine(uc_), (*it)->handle);
  // The translated code still calls the hook: translate it again without.
  uc_ctl_remove_cache(engine(uc_), (*it)->first, (*it)->last + 1);
  hooks_.erase(it);
}

void Cpu::on_exception(std::function<void(int)> hook) { exception_hook_ = std::move(hook); }

void Cpu::on_write(std::uint32_t first, std::uint32_t last,
                   std::function<void(std::uint32_t, std::uint32_t)> hook) {
  auto h = std::make_unique<Hook>();
  h->write = std::move(hook);
  uc_hook_add(engine(uc_), &h->handle, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(write_callback), &h->write,
              first, last);
  hooks_.push_back(std::move(h));
}

RunEnd Cpu::run() {
  fault_address_ = 0xFFFFFFFF;
  const uc_err e = uc_emu_start(engine(uc_), pc(), kNoEnd, 0, 0);
  switch (e) {
    case UC_ERR_OK:
      return RunEnd::kStopped;
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_READ_PROT:
    case UC_ERR_WRITE_PROT:
    case UC_ERR_FETCH_PROT:
    case UC_ERR_READ_UNALIGNED:
    case UC_ERR_WRITE_UNALIGNED:
    case UC_ERR_FETCH_UNALIGNED:
      return RunEnd::kMemoryFault;
    default:
      fault_address_ = pc();
      return RunEnd::kError;
  }
}

void Cpu::stop() { uc_emu_stop(engine(uc_)); }

std::string self_test() {
  std::string error;
  std::unique_ptr<Cpu> cpu = Cpu::open(error);
  if (!cpu) return error;
  constexpr std::uint32_t kCode = 0x1000;
  // moveq #3,d0; dbf d0,* (runs to -1); then mulu.l d1,d2 (68020 only);
  // then trap #0, which ends the test when the 68020 opcode was taken.
  const std::uint8_t code[] = {0x70, 0x03, 0x51, 0xC8, 0xFF, 0xFE, 0x4C, 0x01, 0x20, 0x00, 0x4E, 0x40};
  if (!cpu->map(kCode, kPageSize, true) || !cpu->write_code(kCode, code))
    return "cannot map the self-test code";
  int vector = -1;
  std::uint32_t where = 0;
  cpu->on_exception([&](int v) {
    vector = v;
    where = cpu->pc();
    cpu->stop();
  });
  cpu->set_pc(kCode);
  const RunEnd end = cpu->run();
  if (end != RunEnd::kStopped || vector < 0) return "the 68000 engine did not run its self-test";
  if ((cpu->d(0) & 0xFFFF) != 0xFFFF) return "dbf does not run on the 68000 engine";
  if (vector != kVectorIllegal || where != kCode + 6)
    return "the 68000 engine runs 68020 instructions (mulu.l was not illegal)";
  return "";
}

}  // namespace txl::emu
