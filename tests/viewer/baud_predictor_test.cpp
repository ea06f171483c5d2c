#include "utility/baud_predictor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/ui_fixture.h"
#include "utility/functions.h"

namespace txl::utility {
namespace {

TEST(PredictBaud, DivisorAndActualRate) {
  struct Case {
    ModuleType type;
    std::uint32_t requested, divisor, actual;
  };
  const Case cases[] = {
      {ModuleType::kTxl4, 9600, 12, 9600},
      {ModuleType::kTxl4, 7000, 16, 7200},
      {ModuleType::kTxl4, 38400, 3, 38400},
      {ModuleType::kTxl1, 9600, 3, 9600},
      {ModuleType::kTxl1, 110, 5, 5760},  // 261 wraps in the 8-bit divisor
      {ModuleType::kTxl1, 50000, 0, 0},
      {ModuleType::kTxl4, 200000, 0, 0},
      {ModuleType::kTxl4, 1, 115200 & 0xFFFF, 115200 / (115200 & 0xFFFF)},
  };
  for (const Case& c : cases) {
    const BaudPrediction p = PredictBaud(c.type, c.requested);
    EXPECT_EQ(p.divisor, c.divisor) << c.requested;
    EXPECT_EQ(p.actual, c.actual) << c.requested;
  }
}

// Notes in the list it is given what the screen showed each time F5 was
// pressed inside the dialog.
void Look(ui::Screen& screen, int, int, void* seen) {
  static_cast<std::vector<std::string>*>(seen)->push_back(ui::ScreenTest::ImageText(screen, 13, 37, 5) + "|" +
                                                          ui::ScreenTest::ImageText(screen, 14, 27, 15) +
                                                          "|" + ui::ScreenTest::ImageText(screen, 12, 37, 5));
}

class BaudDialog : public ui::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    screen.AddHotKey(ui::key::kF5, Look, &seen);
  }
  Session session{screen};
  std::vector<std::string> seen;
};

// ENTER shows the prediction and keeps the user in SET BAUD with the value
// typed; Up on the module type field ends the dialog.  The values last for
// the whole run of the program.
TEST_F(BaudDialog, PredictsOnEnterAndStaysInTheField) {
  Type("\r");  // module type TXL4 -> SET BAUD
  for (const char* rate : {"9600", "38400", "7000", "0"}) {
    Type(rate);
    Type("\r");
    Key(ui::key::kF5);
    Key(ui::key::kDeleteField);
  }
  Type("9600");
  Key(ui::key::kUp);    // leaving runs the prediction too
  Key(ui::key::kLeft);  // TXL1
  Key(ui::key::kDown);
  Key(ui::key::kF5);
  Type("110\r");
  Key(ui::key::kF5);
  Key(ui::key::kUp);
  Key(ui::key::kUp);
  BaudRatePredictor(session);
  const std::vector<std::string> expected = {
      "9600 |               |9600.", "38400|NOT RECOMMENDED|38400", "7200 |               |7000.",
      "ERROR|               |0....", "9600 |               |9600.", "5760 |               |110..",
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(ImageText(10, 18, 28), std::string(28, ' ')) << "the window is closed";

  // A second run starts from the values left by the first.
  Type("\r");
  Key(ui::key::kF5);
  Key(ui::key::kEsc);
  BaudRatePredictor(session);
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[6].substr(22), "110..");
}

}  // namespace
}  // namespace txl::utility
