// txlsw's link dialog, busy handler and module identification against the
// toolkit's recording console; the links are real, on a pseudo-terminal
// named as COM29 through TXL_COM29.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "link/link_handle.h"
#include "ui/box.h"
#include "ui/ui_fixture.h"
#include "utility/functions.h"
#include "utility/identify.h"
#include "utility/module_link.h"
#include "utility/session.h"
#include "utility/setup_dialogs.h"

namespace txl::utility {
namespace {

constexpr const char* kAborted = "Edit aborted by ESC. Modifications lost.";

class LinkSetupTest : public ui::ScreenTest {
 public:
  void SetUp() override {
    ScreenTest::SetUp();
    ASSERT_EQ(openpty(&master_, &slave_, name_, nullptr, nullptr), 0);
    setenv("TXL_COM29", name_, 1);
    session.ports.Rebuild();
    session.setup = DefaultSetupRecord("TXLSW.STP");
    session.setup.trap_errors = 1;  // errors to line 25, where the test reads them
    session.setup.link_port = PortIndex("COM29");
    ui::SetTrapErrors(screen, false);
  }
  void TearDown() override {
    CloseModuleLink(session.module_link);
    unsetenv("TXL_COM29");
    close(slave_);
    close(master_);
    ScreenTest::TearDown();
  }

  std::uint16_t PortIndex(const char* name) const {
    std::uint16_t i = 0;
    for (const char* const* p = session.ports.Names(); *p != nullptr; ++p, ++i) {
      if (std::strcmp(*p, name) == 0) return i;
    }
    ADD_FAILURE() << name << " is not in the port list";
    return 0;
  }
  std::string Line25() const { return ImageText(25, 40, 40); }
  void Keys(std::initializer_list<int> codes) {
    for (int code : codes) Key(code);
  }
  speed_t LineSpeed() const {
    termios t{};
    tcgetattr(master_, &t);
    return cfgetospeed(&t);
  }

  Session session{screen};
  int master_ = -1;
  int slave_ = -1;
  char name_[128] = {};
};

int Marker(void*) { return 1; }

// F9 notes the connection type the dialog shows in the string it is given.
void NoteType(ui::Screen& screen, int, int, void* shown_types) {
  std::string text = ui::ScreenTest::ImageText(screen, 8, 46, 15);
  text.erase(text.find_last_not_of(' ') + 1);
  *static_cast<std::string*>(shown_types) += text + ";";
}

TEST_F(LinkSetupTest, ArrowsCycleTheTypesWithoutNone) {
  std::string shown_types;
  screen.AddHotKey(ui::key::kF9, NoteType, &shown_types);
  struct Case {
    std::uint16_t from;
    std::initializer_list<int> keys;
    const char* shown;
  };
  const Case cases[] = {
      {1,
       {ui::key::kRight, ui::key::kRight, ui::key::kRight, ui::key::kRight, ui::key::kRight, ui::key::kRight},
       "Net-to-Net COM:;Gateway COM:;Modbus RTU;Modbus ASCII;Modbus TCP;Sy/Max COM:;"},
      {1, {ui::key::kLeft, ui::key::kLeft}, "Modbus TCP;Modbus ASCII;"},
      {0, {ui::key::kLeft}, "Modbus TCP;"},
      {0, {' ', '+'}, "Sy/Max COM:;Net-to-Net COM:;"},
      {3, {'-'}, "Net-to-Net COM:;"},
      {9, {ui::key::kRight}, "Net-to-Net COM:;"},  // out of range is drawn as type 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    session.setup.connection_type = c.from;
    const SetupRecord before = session.setup;
    shown_types.clear();
    for (int key : c.keys) Keys({key, ui::key::kF9});
    Key(ui::key::kEsc);
    EXPECT_EQ(ConfigureLink(session), nullptr);
    EXPECT_EQ(shown_types, c.shown);
    EXPECT_EQ(session.setup, before);
    // Only a changed type is a modification to tell about.
    const bool changed = &c != &cases[0];
    EXPECT_EQ(Line25().substr(0, std::strlen(kAborted)), changed ? kAborted : std::string(40, ' '));
    screen.PutText("", 25, 40, 40, ' ', 0);
  }
  EXPECT_EQ(console.beeps(), 0);
  screen.RemoveHotKey(ui::key::kF9);
}

// F9 notes the labels of rows 9 to 17 and the value at row 11 in the
// string it is given.
void NoteLabels(ui::Screen& screen, int, int, void* context) {
  std::string& shown_labels = *static_cast<std::string*>(context);
  for (int row = 9; row <= 17; ++row) {
    std::string label = ui::ScreenTest::ImageText(screen, row, 30, 15);
    label.erase(0, label.find_first_not_of(' ') == std::string::npos ? 15 : label.find_first_not_of(' '));
    shown_labels += label + "|";
  }
  shown_labels += ui::ScreenTest::ImageText(screen, 11, 46, 1);
}

TEST_F(LinkSetupTest, EachTypeHasItsForm) {
  std::string shown_labels;
  screen.AddHotKey(ui::key::kF9, NoteLabels, &shown_labels);
  const std::pair<std::uint16_t, const char*> cases[] = {
      {1, "Port|Baud rate|Data bits|Stop bits|Parity|Error Check|Timeout|Trap Errors|Route|8"},
      {3, "Port|Baud rate|Data bits|Stop bits|Parity|Route||||8"},
      {5, "Port|Baud rate|Data bits|Stop bits|Parity||Timeout|Trap Errors|Drop|8"},
      {6, "Host|Port|||||Timeout|Trap Errors|Index| "},
      {0, "||||||||| "},
  };
  for (const auto& [type, labels] : cases) {
    session.setup.connection_type = type;
    shown_labels.clear();
    Keys({ui::key::kF9, ui::key::kEsc});
    ConfigureLink(session);
    EXPECT_EQ(shown_labels, labels);
  }
  screen.RemoveHotKey(ui::key::kF9);
}

TEST_F(LinkSetupTest, EscWithoutChangesSaysNothing) {
  session.setup.connection_type = 1;
  Keys({ui::key::kEnter, ui::key::kEsc});  // into the form, ESC on the port field
  EXPECT_EQ(ConfigureLink(session), nullptr);
  EXPECT_EQ(Line25(), std::string(40, ' '));
}

TEST_F(LinkSetupTest, NoneTakesNoEnterAndOnlyEscLeaves) {
  session.setup.connection_type = 0;
  Keys({ui::key::kEnter, ui::key::kDown, ui::key::kUp, 'x', ui::key::kEsc});
  EXPECT_EQ(ConfigureLink(session), nullptr);
  EXPECT_EQ(session.setup.connection_type, 0);
  EXPECT_EQ(console.beeps(), 1) << "only the unknown key beeps";
  EXPECT_EQ(Line25(), std::string(40, ' '));
}

TEST_F(LinkSetupTest, AcceptedSerialFormOpensTheLinkAndOffersToSave) {
  session.setup.connection_type = 1;
  // Port, baud, stop bits, parity, error check, timeout, trap errors, route.
  Keys({ui::key::kEnter, ui::key::kEnter, ui::key::kEnter, ui::key::kEnter, ui::key::kEnter, ui::key::kEnter,
        ui::key::kEnter, ui::key::kEnter, ui::key::kEnter, 'n'});
  ModuleLink* link = ConfigureLink(session);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link, &session.open_link) << "the session holds the open link";
  EXPECT_EQ(link->handle->idle, &LinkBusy);
  EXPECT_EQ(link->handle->idle_argument, &session) << "the busy handler notes keys in this session";
  EXPECT_EQ(LineSpeed(), B9600);
}

TEST_F(LinkSetupTest, BaudChangeKeepsTheLinkRouteChangeReopensIt) {
  session.setup.connection_type = 1;
  ASSERT_NE(ConnectLink(session), nullptr);
  link::LinkHandle* handle = session.module_link->handle;
  link::SetIdleCallback(handle, Marker, nullptr);

  // Baud 9600 -> 19200, everything else kept.
  Keys({ui::key::kEnter, ui::key::kEnter, ' ', ' ', ui::key::kEnter, ui::key::kEnter, ui::key::kEnter,
        ui::key::kEnter, ui::key::kEnter, ui::key::kEnter, ui::key::kEnter, 'n'});
  ASSERT_NE(ConfigureLink(session), nullptr);
  EXPECT_EQ(session.module_link->handle->idle, &Marker) << "the same link";
  EXPECT_EQ(LineSpeed(), B19200);

  // Up from the selector edits the last field: the route.
  Key(ui::key::kUp);
  Key(ui::key::kDeleteField);
  Type("5");
  Keys({ui::key::kEnter, 'n'});
  ASSERT_NE(ConfigureLink(session), nullptr);
  EXPECT_EQ(session.setup.route_count, 1);
  EXPECT_EQ(session.setup.route[0], 5);
  EXPECT_EQ(session.module_link->handle->idle, &LinkBusy) << "a new link";
  EXPECT_EQ(LineSpeed(), B19200);
}

TEST_F(LinkSetupTest, EscInTheFormRestoresTheRecordAndKeepsTheLink) {
  session.setup.connection_type = 1;
  ASSERT_NE(ConnectLink(session), nullptr);
  ModuleLink* before = session.module_link;
  const SetupRecord copy = session.setup;
  Keys({ui::key::kEnter, ui::key::kEnter, ' ', ui::key::kEsc});  // a new baud rate, then ESC
  EXPECT_EQ(ConfigureLink(session), before);
  EXPECT_EQ(session.setup, copy);
  EXPECT_EQ(Line25().substr(0, std::strlen(kAborted)), kAborted);
}

TEST_F(LinkSetupTest, ConnectionTypeNoneAndMissingPortCannotConnect) {
  session.setup.connection_type = 0;
  EXPECT_EQ(ConnectLink(session), nullptr);
  EXPECT_EQ(Line25().substr(0, 25), "Unable to establish link.");
  screen.PutText("", 25, 40, 40, ' ', 0);
  session.setup.connection_type = 4;
  session.setup.link_port = 38;
  EXPECT_EQ(ConnectLink(session), nullptr);
  EXPECT_EQ(Line25().substr(0, 25), "Unable to establish link.");
  EXPECT_EQ(session.setup.route_count, 1);
  EXPECT_EQ(session.setup.link_data_bits, 1);
}

TEST_F(LinkSetupTest, BusyHandlerPushesKeysBackAndEscGivesUp) {
  struct Case {
    int key;
    int result;
    int pending;
  };
  const Case cases[] = {
      {ui::key::kRight, 1, pending::kNavigation},
      {ui::key::kPageDown, 1, pending::kNavigation},
      {'7', 1, pending::kEdit},
      {ui::key::kEnter, 1, pending::kEdit},
      {ui::key::kEsc, 0, pending::kNavigation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    session.key_pending = pending::kNone;
    Key(c.key);
    EXPECT_EQ(LinkBusy(&session), c.result);
    EXPECT_EQ(session.key_pending, c.pending);
    EXPECT_EQ(screen.PollKey(), c.key) << "the key waits in the typed-ahead queue";
  }
  // Keys typed ahead keep their order however many ticks a wait lasts.
  session.key_pending = pending::kNone;
  screen.PushKeys("12\r");
  for (int tick = 0; tick < 5; ++tick) EXPECT_EQ(LinkBusy(&session), 1);
  EXPECT_EQ(session.key_pending, pending::kEdit);
  for (const int expected : {'1', '2', '\r'}) EXPECT_EQ(screen.PollKey(), expected);
  // Without a key the spinner turns at row 1, column 80, once a spinner
  // period has passed since it last turned.
  session.key_pending = pending::kNone;
  const std::uint8_t before = screen.ScreenChar(1, 80);
  std::this_thread::sleep_for(ui::kSpinnerPeriod);
  EXPECT_EQ(LinkBusy(&session), 1);
  EXPECT_NE(screen.ScreenChar(1, 80), before);
  EXPECT_NE(std::string("|\\-/").find(static_cast<char>(screen.ScreenChar(1, 80))), std::string::npos);
  EXPECT_EQ(session.key_pending, pending::kNone);
}

// The terminal and viewer setup dialogs: which keys restart the form where,
// which endings restore the record, and when the record is offered for saving
// (a "y" to the question writes the setup file, which the case then looks for).
class SetupDialogTest : public LinkSetupTest {
 public:
  void SetUp() override {
    LinkSetupTest::SetUp();
    // One file per test: ctest runs the tests of this fixture side by side.
    setup_file_ = testing::TempDir() + testing::UnitTest::GetInstance()->current_test_info()->name() + ".STP";
    std::remove(setup_file_.c_str());
    session.setup_file_name = setup_file_;
  }
  void TearDown() override {
    std::remove(setup_file_.c_str());
    LinkSetupTest::TearDown();
  }
  bool Saved() const { return access(setup_file_.c_str(), F_OK) == 0; }

  std::string setup_file_;
};

TEST_F(SetupDialogTest, TerminalFormWrapsAndSavesOnlyChanges) {
  namespace k = ui::key;
  struct Case {
    const char* what;
    bool offer_save;
    std::vector<int> keys;
    int baud_step;    // change of the terminal baud index
    int parity_step;  // change of the terminal parity index
    bool saved;
    bool aborted;
  };
  const std::vector<Case> cases = {
      {"Down on the last field starts at the first",
       true,
       {k::kEnter, k::kEnter, k::kEnter, k::kEnter, k::kDown, k::kDown, ' ', k::kEnter, k::kEnter, k::kEnter,
        k::kEnter, 'y'},
       1,
       0,
       true,
       false},
      {"Up on the first field starts at the last", true, {k::kUp, ' ', k::kEnter, 'y'}, 0, 1, true, false},
      {"F1 starts again where the form started", true, {k::kDown, ' ', k::kF1, k::kEsc}, 0, 0, false, true},
      {"ENTER without changes asks nothing",
       true,
       {k::kEnter, k::kEnter, k::kEnter, k::kEnter, k::kEnter},
       0,
       0,
       false,
       false},
      {"the terminal's own setup key does not offer to save",
       false,
       {k::kUp, ' ', k::kEnter},
       0,
       1,
       false,
       false},
      {"ESC without changes says nothing", true, {k::kEsc}, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    session.setup.terminal_baud = 13;
    session.setup.terminal_parity = 0;
    screen.PutText("", 25, 40, 40, ' ', 0);
    for (int key : c.keys) Key(key);
    ConfigureTerminal(session, c.offer_save);
    EXPECT_EQ(session.setup.terminal_baud, 13 + c.baud_step);
    EXPECT_EQ(session.setup.terminal_parity, c.parity_step);
    EXPECT_EQ(Saved(), c.saved);
    EXPECT_EQ(Line25().substr(0, std::strlen(kAborted)) == kAborted, c.aborted);
    EXPECT_EQ(screen.PollKey(), 0) << "every key was taken";
    std::remove(setup_file_.c_str());
  }
}

TEST_F(SetupDialogTest, ViewerFormValidatesAndAlwaysOffersToSave) {
  namespace k = ui::key;
  struct Case {
    const char* what;
    std::vector<int> keys;
    std::string typed;  // typed after the keys, then ENTER, then what follows
    std::vector<int> after;
    int rows;
    int start;
    const char* message;
    bool saved;
  };
  const std::vector<Case> cases = {
      {"Up on the first field wraps, Down on the last ends",
       {k::kUp, k::kDown, 'y'},
       "",
       {},
       20,
       100,
       nullptr,
       true},
      {"size above 20",
       {k::kEnter, k::kEnter},
       "25",
       {k::kEnter, k::kEnter, k::kEnter, 'y'},
       20,
       100,
       "Register Viewer size must be <= 20",
       true},
      {"size 0",
       {k::kEnter, k::kEnter},
       "0",
       {k::kEnter, k::kEnter, k::kEnter, 'y'},
       1,
       100,
       "Register Viewer size must be >= 1",
       true},
      {"start above 8192",
       {k::kEnter, k::kEnter, k::kEnter},
       "9000",
       {k::kEnter, k::kEnter, 'y'},
       20,
       8192,
       "Register Viewer start must be <= 8192",
       true},
      {"start 0",
       {k::kEnter, k::kEnter, k::kEnter},
       "0",
       {k::kEnter, k::kEnter, 'y'},
       20,
       1,
       "Register Viewer start must be >= 1",
       true},
      {"ESC after a change restores", {k::kEnter, k::kEnter}, "7", {k::kEsc}, 20, 100, kAborted, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    session.setup.viewer_rows = 20;
    session.setup.viewer_start = 100;
    screen.PutText("", 25, 40, 40, ' ', 0);
    for (int key : c.keys) Key(key);
    if (!c.typed.empty()) {
      Type(c.typed);
      Key(k::kEnter);
    }
    for (int key : c.after) Key(key);
    ConfigureViewer(session, true);
    EXPECT_EQ(session.setup.viewer_rows, c.rows);
    EXPECT_EQ(session.setup.viewer_start, c.start);
    EXPECT_EQ(Saved(), c.saved);
    if (c.message != nullptr) {
      EXPECT_EQ(Line25().substr(0, std::strlen(c.message)), c.message);
    }
    EXPECT_EQ(screen.PollKey(), 0) << "every key was taken";
    std::remove(setup_file_.c_str());
  }
}

// The download form: its validators and the values it remembers.  ESC
// leaves the form before any register is touched, so the link is a stand-in.
TEST_F(SetupDialogTest, DownloadFormChecksTheChannelAndTheStatusRegister) {
  const std::string object = testing::TempDir() + "FORMTEST.TXC";
  {
    std::FILE* f = std::fopen(object.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("\x01\x02\x03\x04\x9D\x12", f);  // two code words and their check word
    std::fclose(f);
  }
  ModuleLink stand_in{nullptr};
  session.module_link = &stand_in;
  session.compiled = true;

  Type("5\r");
  Type("3\r");  // channel 3 moves the status register to 6
  Key(ui::key::kEsc);
  DownloadObject(session, object);
  EXPECT_EQ(Line25().substr(0, 32), "Invalid channel 5. Must be 1..4.");
  EXPECT_EQ(session.channel, 3);
  EXPECT_EQ(session.status_register, 6);
  EXPECT_FALSE(session.auto_start);

  screen.PutText("", 25, 40, 40, ' ', 0);
  Type("\r");  // the channel kept from the last form: the status register stays
  Type("3000\r");
  Type("1\r");
  Type("100\r");
  Type(" ");  // autostart YES
  Key(ui::key::kEsc);
  DownloadObject(session, object);
  EXPECT_EQ(Line25().substr(0, 36), "Status window must be 2 through 2047");
  EXPECT_EQ(session.channel, 3);
  EXPECT_EQ(session.status_register, 100);
  EXPECT_TRUE(session.auto_start);
  EXPECT_EQ(screen.PollKey(), 0) << "every key was taken";

  session.module_link = nullptr;
  std::remove(object.c_str());
}

// The 13 identification registers from 8176 for a name and a port word.
struct Registers {
  std::uint16_t words[kIdentRegisters] = {};
  Registers(const char* name, std::uint16_t port) {
    char padded[20];
    std::memset(padded, ' ', sizeof padded);
    std::memcpy(padded, name, std::min<std::size_t>(std::strlen(name), sizeof padded));
    words[0] = port;
    for (int i = 0; i < 10; ++i) {
      words[1 + i] = static_cast<std::uint16_t>(static_cast<std::uint8_t>(padded[2 * i]) << 8 |
                                                static_cast<std::uint8_t>(padded[2 * i + 1]));
    }
    words[12] = kIdentMark;
  }
};

TEST(Identification, TextAndModel) {
  struct Case {
    const char* name;
    std::uint16_t port;
    const char* text;
  };
  const Case cases[] = {
      {"TXL4 Virtual Module", 0x8001, "TXL4 Virtual Module Port 1"},
      {"TXL1", 0x0002, "TXL1"},                             // no port flag
      {"PLV2 PROTO ONE", 0x8002, "PLV2 PROTO ONE Port 2"},  // trailing letters are part of the name
      {"TXL4", 0x800C, "TXL4 Port 12"},                     // two-digit ports
      {"", 0x8003, " Port 3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IdentificationText(Registers(c.name, c.port).words), c.text);
  }
  std::uint16_t zeros[kIdentRegisters] = {};
  zeros[1] = 'T' << 8 | 'X';
  EXPECT_EQ(IdentificationText(zeros), "TX") << "zero padding goes too";

  EXPECT_TRUE(IsModel("TXL4 Virtual Module", "TXL"));
  EXPECT_TRUE(IsModel("TXL4 Virtual Module", "TXL4"));
  EXPECT_FALSE(IsModel("TXL1 Module", "TXL4"));
  EXPECT_TRUE(IsModel("PLV2 PROTO", "TXL4"));
  EXPECT_TRUE(IsModel("PLV1", "TXL"));
  EXPECT_FALSE(IsModel("PLV4", "TXL"));
  EXPECT_TRUE(IsModel("ANYTHING", ""));
}

}  // namespace
}  // namespace txl::utility
