// The emulated module (emu/) inside txlsim: the register store and the log
// behind its host interface, the run bits of the store starting and
// stopping channels, and the bytes programs send handed to a port sink.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "emu/module.h"
#include "sim/frame_log.h"
#include "sim/register_store.h"

namespace txl::sim {

class ModuleLink : public emu::ModuleHost {
 public:
  using Sink = std::function<void(std::span<const std::uint8_t>)>;

  ModuleLink(RegisterStore& store, FrameLog& log);
  ~ModuleLink() override;

  /// Opens the module (nullptr module() and `error` when the engine cannot
  /// run programs) and connects it to the store's run bits.
  bool open(const emu::ModuleOptions& options, std::string& error);
  emu::Module* module() { return module_.get(); }

  /// Where the bytes programs send on port n go (default: kept in sent()).
  /// The sink runs on the scheduler's thread and must not call back here.
  void set_sink(int port, Sink sink);
  std::vector<std::uint8_t> sent(int port) const;
  /// Called from the scheduler's thread when a port's settings changed.
  void set_port_observer(std::function<void(int)> observer) { port_observer_ = std::move(observer); }

  /// Start-up: loads each program into its channel as a download would
  /// (which sets its run bit and so starts it), then autostarts.  Every
  /// channel is started once, whatever the order of these and of the
  /// module's thread.  `between` (tests) runs after the loading.
  void start_up(std::span<const std::pair<int, std::vector<std::uint16_t>>> programs,
                const std::function<void()>& between = {});

  /// Starts the channels that hold a program and whose autostart bit
  /// (register 8188) or run bit is set, unless the module was told to start
  /// them since open() (their run bit was set while it ran).
  void autostart();

  // emu::ModuleHost
  std::uint16_t read_register(int reg) override;
  void write_register(int reg, std::uint16_t value) override;
  int program_area(int channel, std::vector<std::uint16_t>& words) override;
  std::vector<std::uint16_t> program_words(int channel) override;
  void channel_ended(int channel) override;
  void show_line(int channel, std::uint16_t line) override;
  void note(const std::string& text) override;
  void port_send(int port, std::span<const std::uint8_t> bytes) override;
  void port_changed(int port) override;

 private:
  RegisterStore& store_;
  FrameLog& log_;
  std::unique_ptr<emu::Module> module_;
  mutable std::mutex lock_;
  std::array<Sink, 4> sinks_;
  std::array<std::vector<std::uint8_t>, 4> sent_;
  std::function<void(int)> port_observer_;
  std::atomic<unsigned> started_{0};  // bit n-1: channel n was started since open()
};

/// Loads an object's code words into a channel as a download does (halt,
/// code from register 2051, the length in 2050) and sets its run bit.
void load_program(RegisterStore& store, int channel, std::span<const std::uint16_t> words, bool start);

/// The words of a .TXC file, its check word last, as a download writes
/// them; "" or the failure.
std::string read_object(const std::string& path, std::vector<std::uint16_t>& words);

}  // namespace txl::sim
