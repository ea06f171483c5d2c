#include "ui/picker.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "ui/ui_fixture.h"

namespace txl::ui {
namespace {

TEST(MatchPattern, PatternElements) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.TXL", "PUMP.TXL", true},
      {"*.TXL", "PUMP.TXC", false},
      {"*.TXL", ".TXL", true},
      {"*.TXL", "A.TXL.BAK", false},
      {"*", "", true},
      {"", "", true},
      {"", "X", false},
      {"A*B*C", "AXXBYYC", true},
      {"A*B*C", "AXXBYY", false},
      {"*B", "BBB", true},
      {"P=MP", "PUMP", true},
      {"P=MP", "PMP", false},
      {"PUMP=", "PUMP", false},
      {"V#", "V7", true},
      {"V#", "VA", false},
      {"?1", "a1", true},
      {"?1", "71", false},
      {"[A-CX]Z", "BZ", true},
      {"[A-CX]Z", "XZ", true},
      {"[A-CX]Z", "DZ", false},
      {"[A-C", "A", false},
      {"CH(1-4)", "CH3", true},
      {"CH(1-4)", "CH5", false},
      {"CH(1-4)", "CH", false},
      {"CH(1-4).TXL", "CH12.TXL", false},
      {"R(5,10-12,100-)X", "R5X", true},
      {"R(5,10-12,100-)X", "R11X", true},
      {"R(5,10-12,100-)X", "R99X", false},
      {"R(5,10-12,100-)X", "R12345X", true},
      {"R(5)", "R05", true},
      {"R(5", "R5", false},
      {"*(2-3)", "AB3", true},
      {"pump", "PUMP", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

class PickerTest : public ScreenTest {
 public:
  void SetUp() override {
    ScreenTest::SetUp();
    directory = std::filesystem::temp_directory_path() / ("txl_picker_" + std::to_string(getpid()));
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory / "work");
    old = std::filesystem::current_path();
    std::filesystem::current_path(directory / "work");
  }
  void TearDown() override {
    std::filesystem::current_path(old);
    std::filesystem::remove_all(directory);
    ScreenTest::TearDown();
  }
  static void Touch(const std::string& name) { std::ofstream(name) << "x"; }
  // The listing cell of entry k of a page: the 10 cells from the column
  // before the name.
  std::string Cell(int k) const { return Shown(14 + k % 12, 1 + 10 * (k / 12), 10); }

  std::filesystem::path directory, old;
};

TEST_F(PickerTest, ListsMatchingFilesThenDirectoriesThenPlaces) {
  for (const char* name : {"VALVE.TXL", "pump.txl", "NOTES.DOC", "averyveryLONGname.TXL"}) Touch(name);
  std::filesystem::create_directory("SUB");
  screen.AddHotKey(
      key::kF9,
      [](Screen& screen, int, int, void* context) {
        const auto* self = static_cast<const PickerTest*>(context);
        EXPECT_EQ(self->Cell(0), " AVERYVER~");  // cut, and marked
        EXPECT_EQ(self->Cell(1), " PUMP     ");
        EXPECT_EQ(self->Cell(2), " VALVE    ");
        EXPECT_EQ(self->Cell(3), "[ parent ]");
        EXPECT_EQ(self->Cell(4), "[SUB     ]");
        EXPECT_EQ(self->Cell(5), "[ root   ]");
        EXPECT_EQ(self->Cell(6), "[ home   ]");
        EXPECT_EQ(self->Cell(7), "          ");
        EXPECT_EQ(screen.ScreenCode(14, 2), display::kInverse | display::kBright);  // the highlight
        EXPECT_EQ(screen.ScreenCode(15, 2), display::kNormal);
        EXPECT_EQ(screen.ScreenCode(17, 2), display::kBright);
        EXPECT_EQ(self->Shown(2, 40, 9), "AVERYVER ");  // the entry field starts with its name
      },
      this);
  Key(key::kF9);
  Key(key::kDown);
  Type("\r");
  std::string result = "junk";
  EXPECT_EQ(PickFile(screen, 2, 40, "*.TXL", result, true), 1);
  EXPECT_EQ(result, "pump");                          // as the file system spells it
  EXPECT_EQ(Shown(14, 1, 80), std::string(80, ' '));  // cleared on return
  Key(key::kEsc);
  EXPECT_EQ(PickFile(screen, 2, 40, "*.TXL", result, true), 0);
  Key(key::kDeleteField);
  Type("\r");  // an empty field takes the highlighted file
  EXPECT_EQ(PickFile(screen, 2, 40, "*.TXL", result, false), 1);
  EXPECT_EQ(result, "averyveryLONGname");
}

// Names past the 8.3 form: shown as far as the cell allows, and the whole
// name returned when the file is taken from the listing, with its name
// left in the field or emptied.  Typed names may hold '_', '-' and '.'.
TEST_F(PickerTest, LongAndPunctuatedNames) {
  for (const char* name : {"crcbeacon.txc", "pump_ctl-2.txc", "tenletters.txc"}) Touch(name);
  screen.AddHotKey(
      key::kF9,
      [](Screen&, int, int, void* context) {
        const auto* self = static_cast<const PickerTest*>(context);
        EXPECT_EQ(self->Cell(0), " CRCBEACON");  // nine characters fit
        EXPECT_EQ(self->Cell(1), " PUMP_CTL~");
        EXPECT_EQ(self->Cell(2), " TENLETTE~");
        EXPECT_EQ(self->Shown(2, 40, 9), "CRCBEACO ");
      },
      this);
  Key(key::kF9);
  Type("\r");
  std::string result;
  EXPECT_EQ(PickFile(screen, 2, 40, "*.TXC", result, true), 1);
  EXPECT_EQ(result, "crcbeacon");
  std::FILE* f = platform::OpenExisting(result + ".TXC", "r");
  ASSERT_NE(f, nullptr) << "the name picked opens the file";
  std::fclose(f);

  Key(key::kDown);
  Key(key::kDeleteField);
  Type("\r");
  EXPECT_EQ(PickFile(screen, 2, 40, "*.TXC", result, true), 1);
  EXPECT_EQ(result, "pump_ctl-2");

  struct Case {
    const char* typed;
    const char* result;
  } cases[] = {
      {"a_b-c.d\r", "A_B-C.D"},
      {"crcbeacon\r", "CRCBEACO"},  // a typed name is as long as the field
      {"x/y*z\r", "XYZ"},           // other punctuation is refused
  };
  for (const Case& c : cases) {
    Type(c.typed);
    EXPECT_EQ(PickFile(screen, 2, 40, "*.TXL", result, true), 1);
    EXPECT_EQ(result, c.result) << c.typed;
  }
}

TEST_F(PickerTest, ATypedNameIsReturnedWhetherOrNotItExists) {
  Touch("PUMP.TXL");
  Type("newprog\r");
  std::string result;
  EXPECT_EQ(PickFile(screen, 2, 40, "*.TXL", result, true), 1);
  EXPECT_EQ(result, "NEWPROG");
}

TEST_F(PickerTest, HundredFilesPageByPage) {
  for (int i = 0; i < 100; ++i) Touch(std::string("F").append(std::to_string(1000 + i)).append(".TXL"));
  struct Look {
    const PickerTest* self;
    int checks;
  } look{this, 0};
  screen.AddHotKey(
      key::kF9,
      [](Screen& screen, int, int, void* context) {
        auto& [self, checks] = *static_cast<Look*>(context);
        ++checks;
        if (checks == 1) {
          EXPECT_EQ(self->Cell(0), " F1000    ");
          EXPECT_EQ(self->Cell(95), " F1095    ");
        } else if (checks == 2) {
          EXPECT_EQ(self->Cell(0), " F1096    ");
          EXPECT_EQ(self->Cell(3), " F1099    ");
          EXPECT_EQ(self->Cell(4), "[ parent ]");
          EXPECT_EQ(self->Cell(12), "          ");
          EXPECT_EQ(screen.ScreenCode(14, 2), display::kInverse | display::kBright);
        }
      },
      &look);
  Key(key::kF9);
  Key(key::kPageDown);
  Key(key::kF9);
  Key(key::kDeleteField);
  Type("\r");
  std::string result;
  EXPECT_EQ(PickFile(screen, 2, 40, "*.TXL", result, true), 1);
  EXPECT_EQ(result, "F1096");
  EXPECT_EQ(look.checks, 2);

  struct Case {
    std::vector<int> keys;
    const char* result;
  } cases[] = {
      {{key::kEnd}, "F1095"},                             // last cell of page 0
      {{key::kPageDown, key::kEnd}, "F1099"},             // clamped to the last entry of a short page
      {{key::kPageDown, key::kPageUp}, "F1095"},          // previous page, last cell
      {{key::kPageUp}, "F1000"},                          // no previous page: Home
      {{key::kRight, key::kRight, key::kDown}, "F1025"},  // column 2, row 1
      {{key::kRight, key::kLeft, key::kUp}, "F1000"},     // row 0 stops
      {{key::kEnd, key::kRight}, "F1099"},                // from column 7 to the next page, clamped
      {{key::kEnd, key::kRight, key::kLeft}, "F1003"},    // to the previous page's first column
      {{key::kPageDown, key::kPageDown}, "F1099"},        // no next page: as End
      {{key::kHome, key::kDown, key::kDown}, "F1002"},
  };
  for (const Case& c : cases) {
    for (int k : c.keys) Key(k);
    Key(key::kDeleteField);
    Type("\r");
    EXPECT_EQ(PickFile(screen, 2, 40, "*.TXL", result, false), 1);
    EXPECT_EQ(result, c.result) << c.keys.size();
  }
}

TEST_F(PickerTest, EnterOnADirectoryMovesThere) {
  Touch("TOP.TXL");
  std::filesystem::create_directory("Inner");
  std::ofstream("Inner/deep.txl") << "x";
  Key(key::kDown);
  Key(key::kDown);  // [Inner]
  Key('\r');
  Key(key::kDown);  // [ parent ] there
  Key('\r');
  Key(key::kDown);
  Key(key::kDown);
  Key('\r');   // Inner again
  Type("\r");  // DEEP
  std::string result;
  EXPECT_EQ(PickFile(screen, 2, 40, "*.TXL", result, true), 1);
  EXPECT_EQ(result, "deep");
  EXPECT_EQ(std::filesystem::current_path().filename(), "Inner");
  EXPECT_EQ(platform::ResolveCaseInsensitive("DEEP.TXL"), "deep.txl");
  std::FILE* f = platform::OpenExisting("DEEP.TXL", "r");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(platform::ResolveCaseInsensitive("NEW.TXL"), "NEW.TXL");
  EXPECT_EQ(platform::ResolveCaseInsensitive("../INNER/DEEP.TXL"),
            "../INNER/DEEP.TXL");  // only the last part
  EXPECT_EQ(platform::ResolveCaseInsensitive("../Inner/DEEP.TXL"), "../Inner/deep.txl");
}

TEST_F(PickerTest, PlacesStandForDrives) {
  Key(key::kDown);  // [ root ] after [ parent ]
  Key('\r');
  Key(key::kEsc);
  std::string result;
  EXPECT_EQ(PickFile(screen, 2, 40, "*.TXL", result, true), 0);
  EXPECT_EQ(std::filesystem::current_path(), "/");
  setenv("HOME", directory.c_str(), 1);
  Key(key::kEnd);  // the last entry is [ home ]
  Key('\r');
  Key(key::kEsc);
  EXPECT_EQ(PickFile(screen, 2, 40, "*.TXL", result, true), 0);
  EXPECT_EQ(std::filesystem::current_path(), directory);
}

TEST_F(PickerTest, AnEmptyListingOnlyTakesATypedName) {
  Type("\r");  // nothing highlighted: a beep
  Type("x\r");
  std::string result;
  EXPECT_EQ(PickFile(screen, 2, 40, "*.TXL", result, false), 1);
  EXPECT_EQ(result, "X");
  EXPECT_EQ(console.beeps(), 1);
}

}  // namespace
}  // namespace txl::ui
