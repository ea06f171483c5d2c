// A module for behavioural tests: TXL source compiled in-process by the
// project's compiler, loaded as a download would load it, and run in
// virtual time on the emulated module, with the register store and what
// each port sent at hand.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/frame_log.h"
#include "sim/module_link.h"
#include "sim/register_store.h"

namespace txl::testing {

/// The words of the object of `source` compiled with `switches`, its check
/// word last (what a download writes); fails the test on a compile error.
std::vector<std::uint16_t> compile_words(const std::string& source,
                                         const std::vector<std::string>& switches = {});

/// Code words followed by the check word the compiler would give them.
std::vector<std::uint16_t> with_check_word(std::vector<std::uint16_t> code);

class VirtualModule {
 public:
  explicit VirtualModule(const sim::ModuleConfig& config = {});
  ~VirtualModule();
  /// Compiles and loads `source` into `channel` and sets its run bit.
  void load(int channel, const std::string& source, const std::vector<std::string>& switches = {});
  void load_words(int channel, const std::vector<std::uint16_t>& words, bool start = true);
  void run(std::uint32_t ticks = 1000) { link_.module()->run_for(ticks); }
  void send(int port, const std::string& bytes);
  std::string sent(int port) const;
  std::uint16_t reg(int r) const { return store_.get(r); }
  std::int16_t sreg(int r) const { return static_cast<std::int16_t>(store_.get(r)); }
  void set(int r, std::uint16_t v);
  float freg(int r) const;
  sim::RegisterStore& store() { return store_; }
  /// Writes the frame log (the module's notes) to `path`.
  void log_to(const std::string& path) { log_.open(path); }
  emu::Module& module() { return *link_.module(); }
  /// `observer(port)` after each change of a port's line (RTS, a setting).
  void on_port_change(std::function<void(int)> observer) { link_.set_port_observer(std::move(observer)); }

 private:
  sim::RegisterStore store_;
  sim::FrameLog log_;
  sim::ModuleLink link_;
};

}  // namespace txl::testing
