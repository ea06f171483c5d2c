// txlsim's start-up: a channel loaded with --program runs once, however
// loading, its run bit, the autostart bits and the module's own progress
// fall in time.
#include <gtest/gtest.h>

#include "emu/module.h"
#include "tests/emu/fixture.h"

namespace txl::testing {
namespace {

TEST(StartUp, EachProgramRunsOnceWhenItEndsBeforeTheAutostart) {
  const char* const counts = "R[10] = R[10] + 1";
  const char* const faults = "R[10] = R[10] + 1\nR[11] = 0\nR[12] = 5 / R[11]";
  const struct {
    const char* what;
    const char* source;
    std::uint16_t autostart;  // register 8188
    bool preset_run_bit;      // loaded and its run bit set before the module ran
    std::uint16_t fault, line;
  } cases[] = {
      {"loaded", counts, 0x9990, false, 0, 0},
      {"loaded, autostart bit", counts, 0x9991, false, 0, 0},
      {"loaded, autostart bit, faults", faults, 0x9991, false, 5, 3},
      {"run bit preset", counts, 0x9990, true, 0, 0},
      {"run bit preset, autostart bit, faults", faults, 0x9991, true, 5, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::RegisterStore store({});
    sim::FrameLog log;
    sim::ModuleLink link(store, log);
    store.write(sim::kIdentRegister, std::span<const std::uint16_t>(&c.autostart, 1));
    const std::vector<std::uint16_t> words = compile_words(c.source);
    std::vector<std::pair<int, std::vector<std::uint16_t>>> programs;
    if (c.preset_run_bit) {
      sim::load_program(store, 1, words, true);
    } else {
      programs.emplace_back(1, words);
    }
    emu::ModuleOptions options;
    options.virtual_time = true;
    options.link_port = {false, false, false, false};
    std::string error;
    ASSERT_TRUE(link.open(options, error)) << error;
    // The start-up held after the loading until the first run has ended.
    link.start_up(programs, [&] { link.module()->run_for(1000); });
    link.module()->run_for(1000);
    EXPECT_EQ(store.get(10), 1);
    EXPECT_EQ(store.get(emu::fault_register(1)), c.fault);
    EXPECT_EQ(store.get(emu::fault_register(1) + 1), c.line);
    EXPECT_FALSE(store.running(1));
  }
}

}  // namespace
}  // namespace txl::testing
