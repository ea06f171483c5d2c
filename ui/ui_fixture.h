// Test fixture shared by the toolkit's unit tests: a screen of its own over
// a recording console, and helpers to script keys by their codes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/console_fake.h"
#include "ui/screen.h"

namespace txl::ui {

class ScreenTest : public ::testing::Test {
 public:
  void SetUp() override { screen.InitScreen(console); }
  void TearDown() override {
    EXPECT_EQ(console.starved_reads(), 0) << "the test scripted too few keys";
    screen.RestoreScreen();
  }

  /// Scripts the console key that yields toolkit key code `code`.
  void Key(int code) {
    namespace scan = platform::scan;
    switch (code) {
      case key::kDown:
        console.PressExtended(scan::kDown);
        break;
      case key::kUp:
        console.PressExtended(scan::kUp);
        break;
      case key::kLeft:
        console.PressExtended(scan::kLeft);
        break;
      case key::kRight:
        console.PressExtended(scan::kRight);
        break;
      case key::kPageDown:
        console.PressExtended(scan::kPageDown);
        break;
      case key::kPageUp:
        console.PressExtended(scan::kPageUp);
        break;
      case key::kHome:
        console.PressExtended(scan::kHome);
        break;
      case key::kEnd:
        console.PressExtended(scan::kEnd);
        break;
      case key::kDel:
        console.PressExtended(scan::kDel);
        break;
      case key::kBackspace:
        console.Press({8, 0});
        break;
      default:
        if (code >= key::kF1 && code <= key::kF10) {
          console.PressExtended(static_cast<std::uint8_t>(scan::kF1 + code - key::kF1));
        } else {
          console.Press({static_cast<std::uint8_t>(code), 0});
        }
    }
  }
  void Type(const std::string& text) { console.Type(text); }

  /// The image's text of `count` cells from (row, column), 1-based.
  static std::string ImageText(const Screen& screen, int row, int column, int count) {
    std::string text;
    for (int c = column; c < column + count; ++c) text += static_cast<char>(screen.ScreenChar(row, c));
    return text;
  }
  std::string ImageText(int row, int column, int count) const {
    return ImageText(screen, row, column, count);
  }
  /// The console's text, 1-based.
  std::string Shown(int row, int column, int count) const { return console.Text(row - 1, column - 1, count); }
  std::uint8_t AttributeAt(int row, int column) const { return console.At(row - 1, column - 1).attribute; }

  platform::FakeConsole console;
  Screen screen;
};

}  // namespace txl::ui
