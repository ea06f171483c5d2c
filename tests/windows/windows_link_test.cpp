// txlload.exe and txlreg.exe under wine against this build's txlsim: a wine
// COM port is a symbolic link $WINEPREFIX/dosdevices/comN to txlsim's
// pseudo-terminal, so the Windows programs drive the Win32 serial layer
// (overlapped reads and writes, the DCB) over a real line.  A compiled
// program is downloaded and verified, then read back through txlreg.exe
// beside the Linux txlreg, and txlsim's saved copy is compared with the
// object byte for byte; txlreg.exe also reads and writes over Modbus TCP
// on 127.0.0.1 through Winsock.  Each test has a COM number of its own, as
// ctest runs them side by side in one prefix.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/link/programs.h"
#include "tests/windows/wine_programs.h"

namespace txl::testing {
namespace {

namespace fs = std::filesystem;

TEST(WindowsLink, TxlloadExeDownloadsOverAComPortAndTxlregExeReadsItBack) {
  TempDir dir;
  const std::string object = compiled_counter(dir.path());
  ASSERT_GT(object.size(), 4u);
  const int words = static_cast<int>(object.size() / 2);

  fs::create_directories(fs::path(dir.path()) / "save");
  SimProcess sim({"--save-dir", dir.path() + "/save", "--no-run"});
  ASSERT_FALSE(sim.where().empty());
  const std::string port = wine_com_port(21, sim.where());

  const RunResult load = run_exe("txlload", {"2", wine_path(fs::path(dir.path()) / "COUNT"), port});
  EXPECT_EQ(load.status, 0) << load.out << load.err;
  EXPECT_NE(load.out.find("Checking"), std::string::npos) << load.out;
  EXPECT_NE(load.out.find(std::to_string(words) + " words transmitted."), std::string::npos) << load.out;

  // The program's words as both systems' txlreg read them, under each line
  // format: one a pseudo-terminal may refuse still gives a working link.
  const std::string code = std::to_string(words);
  const RunResult linux_read =
      run_program(program_path("txlreg"), {"--port", sim.where(), "--format", "hex", "read", "2051", code});
  char first_word[16];  // the object's words are low byte first
  std::snprintf(first_word, sizeof first_word, "0x%02X%02X\n", static_cast<unsigned char>(object[1]),
                static_cast<unsigned char>(object[0]));
  ASSERT_EQ(linux_read.out.substr(0, 7), first_word) << linux_read.out;
  ASSERT_EQ(linux_read.status, 0) << linux_read.err;
  const std::vector<std::vector<std::string>> formats = {
      {},
      {"--parity", "odd", "--data-bits", "7", "--stop-bits", "2"},
      {"--parity", "none", "--baud", "19200"}};
  for (const auto& format : formats) {
    std::vector<std::string> args = {"--port", port, "--format", "hex"};
    args.insert(args.end(), format.begin(), format.end());
    args.insert(args.end(), {"read", "2051", code});
    const RunResult r = run_exe("txlreg", args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, linux_read.out) << (format.empty() ? "" : format[1]);
  }

  EXPECT_EQ(sim.stop(), 0);
  EXPECT_TRUE(read_file(fs::path(dir.path()) / "save" / "CH2.TXC") == object) << "the saved program differs";
}

TEST(WindowsLink, PortsThatCannotBeOpened) {
  const RunResult none = run_exe("txlload", {"1", "Z:/nonexistent", "COM29:"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find("Can't open input file."), std::string::npos) << none.out;
  TempDir dir;
  const fs::path object = fs::path(dir.path()) / "P.TXC";
  std::ofstream(object, std::ios::binary) << std::string("\xB8\x4E\x30\x02\x5D\x96", 6);
  const RunResult missing = run_exe("txlload", {"1", wine_path(object), "COM29:"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("Can't OpenSymax(COM29:).\nCOM29 (\\\\.\\COM29): No such file or directory"),
            std::string::npos)
      << missing.out;
}

TEST(WindowsLink, TxlregExeTakesItsArgumentsAsUtf8) {
  // From the wide command line, not main()'s argv in the system's code page.
  const RunResult odd = run_exe("txlreg", {"--p\xC3\xB6rt"});
  EXPECT_EQ(odd.status, 2);
  EXPECT_NE(odd.err.find("txlreg: unknown option --p\xC3\xB6rt"), std::string::npos) << odd.err;
}

TEST(WindowsLink, TxlregExeOverModbusTcp) {
  SimProcess sim({"--protocol", "tcp", "--tcp-port", "0"});
  ASSERT_EQ(sim.where().rfind("127.0.0.1:", 0), 0u) << sim.where();
  const std::string port = sim.where().substr(sim.where().find(':') + 1);
  const RunResult write =
      run_exe("txlreg", {"--link", "tcp", "--tcp-port", port, "write", "100", "1", "-2", "0x7fff"});
  EXPECT_EQ(write.status, 0) << write.err;
  const RunResult windows_read = run_exe("txlreg", {"--link", "tcp", "--tcp-port", port, "read", "100", "3"});
  EXPECT_EQ(windows_read.status, 0) << windows_read.err;
  EXPECT_EQ(windows_read.out, "1\n65534\n32767\n");
  const RunResult linux_read =
      run_program(program_path("txlreg"), {"--link", "tcp", "--tcp-port", port, "read", "100", "3"});
  EXPECT_EQ(linux_read.out, "1\n65534\n32767\n");

  // A module that has gone: the system's reason, the Winsock code's text.
  EXPECT_EQ(sim.stop(), 0);
  const RunResult gone = run_exe("txlreg", {"--link", "tcp", "--tcp-port", port, "read", "100"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.err.rfind("txlreg: cannot open the tcp link: 127.0.0.1:" + port + ": ", 0), 0u) << gone.err;
}

}  // namespace
}  // namespace txl::testing
