// The Development dialogs over a recording console, in a temporary current
// directory: the keys are scripted, the files are looked at afterwards.
#include "utility/development.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ui/ui_fixture.h"
#include "utility/session.h"

namespace txl::utility {
namespace {
namespace fs = std::filesystem;

class DevelopmentTest : public ui::ScreenTest {
 public:
  void SetUp() override {
    ui::ScreenTest::SetUp();
    char pattern[] = "/tmp/txlsw_dev_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
    ui::ScreenTest::TearDown();
  }
  static void Write(const std::string& name, const std::string& text) { std::ofstream(name) << text; }
  static std::string Read(const std::string& name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_, old_;
  Session session{screen};
};

// The listing holds PUMP and TXL$WORK, in that order; Down highlights the
// work file, whose name the entry field then offers.
TEST_F(DevelopmentTest, TheWorkFileIsNeverCopiedOntoItself) {
  Write("PUMP.TXL", "pump source\n");
  Write("TXL$WORK.TXL", "unsaved edit\n");
  session.work_name = "PUMP";
  session.edited = true;

  Key(ui::key::kDown);
  Key('\r');           // TXL$WORK, the work file itself
  Type("y");           // "File exists, overwrite it?"
  Key(ui::key::kF10);  // "Can't open file "TXL$WORK.TXL" for write."
  Key(ui::key::kEsc);  // gives up the dialog
  EXPECT_EQ(SaveSource(session), 0);
  EXPECT_EQ(Read("TXL$WORK.TXL"), "unsaved edit\n");
  EXPECT_TRUE(session.edited);

  Type("n");  // do not save before loading
  Key(ui::key::kDown);
  Key('\r');
  Key(ui::key::kF10);  // "Can't open file "TXL$WORK.TXL" for read."
  Key(ui::key::kEsc);
  LoadSource(session);
  EXPECT_EQ(Read("TXL$WORK.TXL"), "unsaved edit\n");
  EXPECT_EQ(session.work_name, "PUMP");

  Type("n");
  Type("pump\r");  // an ordinary load still works
  LoadSource(session);
  EXPECT_EQ(Read("TXL$WORK.TXL"), "pump source\n");
  EXPECT_FALSE(session.edited);
}

}  // namespace
}  // namespace txl::utility
