// A console for end-to-end runs of the utility's screens against a live
// peer: its script holds keys, waits (until the screen or the peer shows
// something, 5 s at most) and actions (the peer's turn), so keys reach the
// program only when the other side has done its part.  Output goes to a
// recording FakeConsole.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "platform/console_fake.h"
#include "ui/screen.h"

namespace txl::testing {

class ScriptConsole final : public platform::Console {
 public:
  /// The screen whose image WaitForScreen looks at.
  explicit ScriptConsole(const ui::Screen& screen) : screen_(screen) {}

  void Key(platform::RawKey key) { steps_.push_back({key, nullptr, nullptr, {}}); }
  void Type(const std::string& text) {
    for (const char c : text) Key({static_cast<std::uint8_t>(c), 0});
  }
  /// Holds the keys back until `until` is true (5 s at most; a wait that
  /// times out is counted and named).
  void WaitFor(std::function<bool()> until, std::string what) {
    steps_.push_back({{}, std::move(until), nullptr, std::move(what)});
  }
  void Then(std::function<void()> action) { steps_.push_back({{}, nullptr, std::move(action), {}}); }
  /// Waits until the screen image shows `text`.
  void WaitForScreen(const std::string& text) {
    WaitFor([this, text] { return ScreenText().find(text) != std::string::npos; }, "screen: " + text);
  }

  /// The 25 rows of the screen image, joined by '\n'.
  std::string ScreenText() const {
    std::string text;
    for (int r = 1; r <= ui::kScreenRows; ++r) {
      for (int c = 1; c <= ui::kVisibleColumns; ++c) text += static_cast<char>(screen_.ScreenChar(r, c));
      text += '\n';
    }
    return text;
  }

  const std::string& timed_out() const { return timed_out_; }
  bool finished() const { return steps_.empty(); }

  platform::InputEvent ReadInput(int timeout_ms, platform::RawKey& key) override {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (steps_.empty()) {
        // A script used up: Ctrl-End and ESC end the screens under test.
        key = ++starved_ % 2 ? platform::RawKey{0xE0, 0x75} : platform::RawKey{27, 0};
        if (starved_ > 1000) std::abort();
        return platform::InputEvent::kKey;
      }
      Step& step = steps_.front();
      if (step.action) {
        step.action();
        steps_.pop_front();
        continue;
      }
      if (step.until) {
        if (wait_start_ == std::chrono::steady_clock::time_point{})
          wait_start_ = std::chrono::steady_clock::now();
        const bool timed_out = std::chrono::steady_clock::now() - wait_start_ > std::chrono::seconds(5);
        if (step.until() || timed_out) {
          if (timed_out) timed_out_ += step.what + "; ";
          wait_start_ = {};
          steps_.pop_front();
          continue;
        }
        if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= give_up)
          return platform::InputEvent::kNone;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      key = step.key;
      steps_.pop_front();
      return platform::InputEvent::kKey;
    }
  }

  void MoveTo(int row, int column) override { out_.MoveTo(row, column); }
  void SetAttribute(std::uint8_t attribute) override { out_.SetAttribute(attribute); }
  void Write(const std::uint8_t* chars, std::size_t count) override { out_.Write(chars, count); }
  void ClearToEndOfRow() override { out_.ClearToEndOfRow(); }
  void ClearToEndOfScreen() override { out_.ClearToEndOfScreen(); }
  void ShowCursor(bool visible) override { out_.ShowCursor(visible); }
  void SetCursorShape(CursorShape shape) override { out_.SetCursorShape(shape); }
  void Beep() override { out_.Beep(); }
  void Flush() override {}
  void SetSignalKeysAsCharacters(bool on) override { out_.SetSignalKeysAsCharacters(on); }
  void Suspend() override {}
  void Resume() override {}

  platform::FakeConsole& output() { return out_; }

 private:
  struct Step {
    platform::RawKey key;
    std::function<bool()> until;
    std::function<void()> action;
    std::string what;
  };
  const ui::Screen& screen_;
  std::deque<Step> steps_;
  std::chrono::steady_clock::time_point wait_start_{};
  std::string timed_out_;
  int starved_ = 0;
  platform::FakeConsole out_;
};

}  // namespace txl::testing
