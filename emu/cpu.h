// The 68000 the emulated module runs on: a narrow interface of ours over the
// Unicorn engine, so that the engine could be replaced without touching the
// firmware or the scheduler.
//
// One Cpu is one engine with its own memory.  Memory is mapped in 4 KB pages;
// a touch of an unmapped page ends run() with a memory fault.  The firmware
// reaches C++ in two ways: a call hook on an address range (it runs before
// the instruction at that address), and an exception hook that receives the
// 68000 vector number of every exception (trap, illegal instruction, chk,
// division by zero, privilege violation); in that hook the PC still points
// at the instruction that raised it.
//
// Facts about the engine (Debian's Unicorn 2.0.1) this wrapper respects:
// its model constant 0 is the plain 68000; SR is written once when the
// engine opens, as a chk that is the first instruction to use the condition
// codes aborts the process otherwise; SR is never read back, as reading it
// loses the condition codes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace txl::emu {

inline constexpr std::uint32_t kPageSize = 0x1000;

/// The registers a channel owns.  SR is not part of it: the firmware never
/// switches channels where the condition codes are live.
struct CpuContext {
  std::uint32_t d[8] = {};
  std::uint32_t a[8] = {};
  std::uint32_t pc = 0;
};

/// 68000 exception vector numbers the firmware tells apart.
inline constexpr int kVectorAddressError = 3;
inline constexpr int kVectorIllegal = 4;
inline constexpr int kVectorDivideByZero = 5;
inline constexpr int kVectorChk = 6;
inline constexpr int kVectorPrivilege = 8;
inline constexpr int kVectorTrap0 = 32;  // trap #n is vector 32 + n

enum class RunEnd {
  kStopped,      // stop() was called (from a hook or another thread)
  kMemoryFault,  // an unmapped or write-protected page was touched
  kError,        // the engine refused to run (fault_address() is the PC)
};

class Cpu {
 public:
  /// Opens an engine for the plain 68000, or nullptr with `error` set.
  static std::unique_ptr<Cpu> open(std::string& error);
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  /// Maps [address, address + size) (page multiples); false on overlap.
  bool map(std::uint32_t address, std::uint32_t size, bool writable);
  /// Changes whether programs may write those pages (our writes always may).
  void protect(std::uint32_t address, std::uint32_t size, bool writable);
  /// False when any byte lies outside mapped memory.
  bool read(std::uint32_t address, std::span<std::uint8_t> bytes) const;
  bool write(std::uint32_t address, std::span<const std::uint8_t> bytes);
  /// Writes code: as write(), and drops what the engine translated from the
  /// old bytes.
  bool write_code(std::uint32_t address, std::span<const std::uint8_t> bytes);
  /// Big-endian words and longs; reads of unmapped memory give false.
  bool read16(std::uint32_t address, std::uint16_t& value) const;
  bool read32(std::uint32_t address, std::uint32_t& value) const;
  bool write16(std::uint32_t address, std::uint16_t value);
  bool write32(std::uint32_t address, std::uint32_t value);

  std::uint32_t d(int n) const;
  std::uint32_t a(int n) const;
  std::uint32_t pc() const;
  void set_d(int n, std::uint32_t value);
  void set_a(int n, std::uint32_t value);
  void set_pc(std::uint32_t value);
  /// Writes the condition codes (X N Z V C in bits 4..0), keeping the mode.
  void set_ccr(std::uint16_t ccr);
  void save(CpuContext& context) const;
  void load(const CpuContext& context);

  /// `hook(address)` runs before each instruction in [first, last], also in
  /// code that ran before.  Returns the hook's number for remove_hook().
  int on_call(std::uint32_t first, std::uint32_t last, std::function<void(std::uint32_t)> hook);
  /// Takes out a hook on_call() put in; the code it covered runs at full
  /// speed again.
  void remove_hook(int number);
  /// `hook(vector)` runs for every exception; without it the run ends with kError.
  void on_exception(std::function<void(int)> hook);
  /// `hook(address, value)` runs on every write of [first, last] (tracing
  /// only: it slows every memory access while installed).
  void on_write(std::uint32_t first, std::uint32_t last,
                std::function<void(std::uint32_t, std::uint32_t)> hook);

  /// Runs from the PC until stop() or a fault.
  RunEnd run();
  /// Ends the current run; safe from a hook and from another thread.
  void stop();
  /// The address of the last memory fault.
  std::uint32_t fault_address() const { return fault_address_; }

 private:
  Cpu() = default;
  struct Hook;
  void* uc_ = nullptr;  // uc_engine*
  std::uint16_t mode_bits_ = 0;
  std::uint32_t fault_address_ = 0;
  std::function<void(int)> exception_hook_;
  std::vector<std::unique_ptr<Hook>> hooks_;
  int next_hook_ = 1;
};

/// Proves that the engine is a plain 68000: `dbf` runs and a 68020-only
/// instruction is illegal.  "" when it is, else what went wrong.
std::string self_test();

}  // namespace txl::emu
