#include "sim/module_link.h"

#include <fstream>
#include <iterator>

namespace txl::sim {
namespace {

// The module's own writes come back through the store's write observer on
// the scheduler's thread; they are no command for the module (it checks its
// events itself after each slice).
thread_local bool module_writing = false;

}  // namespace

ModuleLink::ModuleLink(RegisterStore& store, FrameLog& log) : store_(store), log_(log) {}

ModuleLink::~ModuleLink() {
  store_.set_observers(nullptr, nullptr);
  module_.reset();
}

bool ModuleLink::open(const emu::ModuleOptions& options, std::string& error) {
  module_ = emu::Module::create(*this, options, error);
  if (!module_) return false;
  emu::Module* m = module_.get();
  store_.set_observers(
      [this, m](int channel, bool on) {
        if (on) {
          started_.fetch_or(1u << (channel - 1));
          m->start_channel(channel);
        } else {
          m->stop_channel(channel);
        }
      },
      [m] {
        if (!module_writing) m->registers_written();
      });
  return true;
}

void ModuleLink::set_sink(int port, Sink sink) {
  std::lock_guard<std::mutex> g(lock_);
  if (port >= 1 && port <= 4) sinks_[static_cast<std::size_t>(port - 1)] = std::move(sink);
}

std::vector<std::uint8_t> ModuleLink::sent(int port) const {
  std::lock_guard<std::mutex> g(lock_);
  return port >= 1 && port <= 4 ? sent_[static_cast<std::size_t>(port - 1)] : std::vector<std::uint8_t>{};
}

void ModuleLink::start_up(std::span<const std::pair<int, std::vector<std::uint16_t>>> programs,
                          const std::function<void()>& between) {
  for (const auto& [channel, words] : programs) load_program(store_, channel, words, true);
  if (between) between();
  autostart();
}

void ModuleLink::autostart() {
  if (!module_) return;
  const std::uint16_t bits =
      static_cast<std::uint16_t>(store_.get(kIdentRegister) | store_.get(kRunRegister));
  for (int ch = 1; ch <= kChannels; ++ch) {
    const unsigned bit = 1u << (ch - 1);
    if ((bits & bit) == 0 || store_.code_start(ch) == 0) continue;
    // Started already (and perhaps ended since, its run bit cleared): a
    // second start would run it again with its fault registers cleared.
    if ((started_.fetch_or(bit) & bit) != 0) continue;
    const std::uint16_t run = store_.get(kRunRegister);
    if ((run & bit) == 0) {
      const auto on = static_cast<std::uint16_t>(run | bit);
      store_.write(kRunRegister, std::span<const std::uint16_t>(&on, 1));  // the observer starts it
    } else {
      module_->start_channel(ch);  // a run bit preset before the module ran
    }
  }
}

std::uint16_t ModuleLink::read_register(int reg) { return store_.get(reg); }

void ModuleLink::write_register(int reg, std::uint16_t value) {
  module_writing = true;
  store_.write(reg, std::span<const std::uint16_t>(&value, 1));
  module_writing = false;
}

int ModuleLink::program_area(int channel, std::vector<std::uint16_t>& words) {
  const int start = store_.code_start(channel);
  words.assign(kProgramLast - kProgramFirst + 1, 0);
  if (start == 0) return 0;
  const std::vector<std::uint16_t> code = store_.program(channel);
  for (std::size_t i = 0; i < code.size() && start - kProgramFirst + i < words.size(); ++i)
    words[static_cast<std::size_t>(start - kProgramFirst) + i] = code[i];
  return start;
}

std::vector<std::uint16_t> ModuleLink::program_words(int channel) { return store_.program(channel); }

void ModuleLink::channel_ended(int channel) { store_.end_channel(channel); }

void ModuleLink::show_line(int channel, std::uint16_t line) {
  write_register(store_.status_register(channel) + 1, line);
}

void ModuleLink::note(const std::string& text) { log_.note("module " + text); }

void ModuleLink::port_send(int port, std::span<const std::uint8_t> bytes) {
  log_.bytes("module port " + std::to_string(port) + " tx", bytes);
  // The sink is called under the lock, so that set_sink() waits for a call
  // in progress before its owner goes away.
  std::lock_guard<std::mutex> g(lock_);
  if (port < 1 || port > 4) return;
  if (const Sink& sink = sinks_[static_cast<std::size_t>(port - 1)]) {
    sink(bytes);
    return;
  }
  auto& s = sent_[static_cast<std::size_t>(port - 1)];
  s.insert(s.end(), bytes.begin(), bytes.end());
}

void ModuleLink::port_changed(int port) {
  if (port_observer_) port_observer_(port);
}

void load_program(RegisterStore& store, int channel, std::span<const std::uint16_t> words, bool start) {
  const std::uint16_t halt[2] = {static_cast<std::uint16_t>(channel), 0};
  store.write(kLoadChannelRegister, halt);
  std::vector<std::uint16_t> block(words.begin(), words.end());
  if (!block.empty()) store.write(kProgramFirst + 1, block);
  const auto length = static_cast<std::uint16_t>(words.size());
  store.write(kProgramFirst, std::span<const std::uint16_t>(&length, 1));
  if (!start) return;
  const auto run = static_cast<std::uint16_t>(store.get(kRunRegister) | 1u << (channel - 1));
  store.write(kRunRegister, std::span<const std::uint16_t>(&run, 1));
}

std::string read_object(const std::string& path, std::vector<std::uint16_t>& words) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read " + path;
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  if (bytes.size() < 2 || bytes.size() % 2 != 0) return path + " is no object file";
  const std::size_t n = bytes.size() / 2;
  if (n > static_cast<std::size_t>(kProgramLast - kProgramFirst)) return path + " is too long for a channel";
  words.clear();
  for (std::size_t i = 0; i < n; ++i)
    words.push_back(static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
  return "";
}

}  // namespace txl::sim
