// The places at the end of the picker's listing, on every system: the
// drives where the system has drive letters (ENTER on one goes to its
// root), else the root directory, and the home directory before them.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "ui/picker.h"
#include "ui/ui_fixture.h"

namespace txl::ui {
namespace {

class PickerPlaces : public ScreenTest {
 public:
  void SetUp() override {
    ScreenTest::SetUp();
    old = std::filesystem::current_path();
  }
  void TearDown() override {
    std::filesystem::current_path(old);
    ScreenTest::TearDown();
  }
  // The listing cell of entry k of the first page.
  std::string Cell(int k) const { return Shown(14 + k % 12, 1 + 10 * (k / 12), 10); }
  std::filesystem::path old;
  std::vector<std::string> expected;  // the places' cells, in order
  int first = 0;                      // the first place's entry
};

TEST_F(PickerPlaces, DrivesWhereTheSystemHasThemElseTheRoot) {
  const std::vector<std::string> drives = platform::LogicalDrives();
  if (drives.empty()) expected.push_back("[ root   ]");
  expected.push_back("[ home   ]");
  for (const std::string& d : drives) expected.push_back("[" + d + "      ]");
  // An empty folder of its own: only its parent comes before the places.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "txl_picker_places";
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  first = 1;
  screen.AddHotKey(
      key::kF9,
      [](Screen&, int, int, void* context) {
        const auto* self = static_cast<const PickerPlaces*>(context);
        EXPECT_EQ(self->Cell(0), "[ parent ]");
        for (std::size_t i = 0; i < self->expected.size(); ++i)
          EXPECT_EQ(self->Cell(self->first + static_cast<int>(i)), self->expected[i]);
        EXPECT_EQ(self->Cell(self->first + static_cast<int>(self->expected.size())), "          ");
      },
      this);
  Key(key::kF9);
  Key(key::kEnd);  // the last place
  Key('\r');
  Key(key::kEsc);
  std::string result;
  EXPECT_EQ(PickFile(screen, 2, 40, "*.TXL", result, true), 0);
  const std::filesystem::path now = std::filesystem::current_path();
  if (drives.empty()) {
    EXPECT_EQ(now, platform::HomeDirectory());
  } else {
    EXPECT_EQ(now, std::filesystem::path(drives.back() + "\\"));  // the root of the last drive
  }
  std::filesystem::current_path(old);
  std::filesystem::remove(dir);
}

}  // namespace
}  // namespace txl::ui
