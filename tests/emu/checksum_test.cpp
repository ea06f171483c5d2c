// The checksum functions on the emulated module: programs frame messages
// with each of them, and the bytes they send are compared with what
// independent implementations compute for the same frame (pymodbus's CRC
// and LRC helpers, crcmod, Python's binascii).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "emu/module.h"
#include "tests/emu/fixture.h"

namespace txl::testing {
namespace {

struct Case {
  const char* message;  // a TRANSMIT description
  const char* python;   // a Python expression for the bytes it must send
};

// Runs every expression in one /usr/bin/python3 and returns their bytes.
std::vector<std::string> python_bytes(const std::vector<Case>& cases) {
  char path[] = "/tmp/txl-checksum-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  {
    std::ofstream py(path);
    py << "import binascii, sys, crcmod\n"
          "from pymodbus.utilities import computeCRC, computeLRC\n"
          "def rtu(d): return d + computeCRC(d).to_bytes(2, 'big')\n"
          "def ascii(d): return b':' + d.hex().upper().encode() + b'%02X\\r\\n' % computeLRC(d)\n"
          "arc = crcmod.mkCrcFun(0x18005, initCrc=0, rev=True, xorOut=0)\n"
          "def crc16_from(d, start): return crcmod.mkCrcFun(0x18005, initCrc=start, rev=True, xorOut=0)(d)\n"
          "def df1(d):\n"
          "  stuffed = d.replace(b'\\x10', b'\\x10\\x10')\n"
          "  return b'\\x10\\x02' + stuffed + b'\\x10\\x03' + arc(d + b'\\x03').to_bytes(2, 'little')\n"
          "for e in sys.stdin.read().splitlines():\n"
          "  print(eval(e).hex())\n";
  }
  std::string input;
  for (const Case& c : cases) input += std::string(c.python) + "\n";
  char in_path[] = "/tmp/txl-checksum-in-XXXXXX";
  const int in_fd = mkstemp(in_path);
  if (in_fd < 0) return {};
  close(in_fd);
  std::ofstream(in_path) << input;
  const std::string command = std::string("/usr/bin/python3 ") + path + " < " + in_path;
  std::vector<std::string> out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, p) != nullptr) {
      std::string hex(line);
      while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
      std::string bytes;
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      out.push_back(bytes);
    }
    pclose(p);
  }
  std::remove(path);
  std::remove(in_path);
  return out;
}

std::string hex(const std::string& s) {
  std::string h;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02x", c);
    h += b;
  }
  return h;
}

TEST(Checksums, FramesMatchIndependentImplementations) {
  // R[50] = 7, R[51] = 0x1010, R[52] = 0xFFFF.
  const std::vector<Case> cases = {
      // CRC16: CRC-16/MODBUS, sent low byte first (RWORD) as Modbus RTU sends it.
      {"BYTE(1):BYTE(3):WORD(0):WORD(1):RWORD(CRC16(1,$-1,XFFFF))", "rtu(bytes([1,3,0,0,0,1]))"},
      {"BYTE(R[50]):BYTE(16):WORD(R[51]):WORD(2):BYTE(4):WORD(R[52]):WORD(X0A0D):RWORD(CRC16(1,$-1,XFFFF))",
       "rtu(bytes([7,16,0x10,0x10,0,2,4,0xFF,0xFF,0x0A,0x0D]))"},
      {"\"AB\":RAW(R[51],2):WORD(CRC16(1,$-1,X1234))",
       "b'AB\\x10\\x10' + crc16_from(b'AB\\x10\\x10', 0x1234).to_bytes(2, 'big')"},
      // CRC: CRC-CCITT (0x1021) from the start value, over the text between STX and ETX.
      {"BYTE(2):\"HELLO\":BYTE(3):WORD(CRC(2,$-2,0))",
       "b'\\x02HELLO\\x03' + binascii.crc_hqx(b'HELLO', 0).to_bytes(2, 'big')"},
      {"\"123456789\":WORD(CRC(1,9,XFFFF))",
       "b'123456789' + binascii.crc_hqx(b'123456789', 0xFFFF).to_bytes(2, 'big')"},
      // SUM and SUMW: the 8- and 16-bit sums of the bytes and the start value.
      {"\"ABC\":BYTE(SUM(1,$-1,0)):BYTE(SUM(1,3,250))",
       "b'ABC' + bytes([sum(b'ABC') & 0xFF, (250 + sum(b'ABC')) & 0xFF])"},
      {"WORD(R[52]):WORD(R[52]):\"xyz\":WORD(SUMW(1,$-1,0)):WORD(SUMW(1,7,65535))",
       "(lambda d: d + (sum(d) & 0xFFFF).to_bytes(2, 'big') + ((65535 + sum(d)) & 0xFFFF).to_bytes(2, 'big'))"
       "(b'\\xff\\xff\\xff\\xffxyz')"},
      // LRC: the Modbus ASCII LRC of the hexadecimal text after the colon.
      {"\":\":HEX(1,2):HEX(3,2):HEX(0,4):HEX(10,4):HEX(LRC(2,$-1,0),2):\"\\r\\n\"",
       "ascii(bytes([1,3,0,0,0,10]))"},
      {"\":\":HEX(R[50],2):HEX(6,2):HEX(X0100,4):HEX(R[52],4):HEXLC(LRC(2,$-1,0),2):\"\\r\\n\"",
       "b':07060100FFFF' + b'%02x\\r\\n' % computeLRC(bytes([7,6,1,0,0xFF,0xFF]))"},
      // LRCW: the same LRC as its two characters, ready for WORD.
      {"\":\":HEX(17,2):HEX(3,2):HEX(X006B,4):HEX(3,4):WORD(LRCW(2,$-1,0)):\"\\r\\n\"",
       "ascii(bytes([0x11,3,0,0x6B,0,3]))"},
      // CRCAB: the DF1 CRC, DLE ETX counting its ETX and a doubled DLE once.
      {"BYTE(X10):BYTE(2):BYTE(7):BYTE(X11):BYTE(X41):BYTE(0):WORD(X5310):BYTE(X10):BYTE(3):BYTE(X10):BYTE(3)"
       ":"
       "RWORD(CRCAB(3,$-1,0))",
       "df1(bytes([7,0x11,0x41,0,0x53,0x10,3]))"},
      // Empty runs give the start value (the LRC: its complement).
      {"BYTE(1):RWORD(CRC16(2,1,XFFFF)):BYTE(SUM(5,4,9)):BYTE(LRC(3,2,1))", "bytes([1,0xFF,0xFF,9,0xFF])"},
  };
  const std::vector<std::string> expected = python_bytes(cases);
  ASSERT_EQ(expected.size(), cases.size()) << "/usr/bin/python3 with pymodbus and crcmod is needed";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    VirtualModule m;
    m.set(50, 7);
    m.set(51, 0x1010);
    m.set(52, 0xFFFF);
    m.load(1, std::string("TRANSMIT ") + cases[i].message);
    m.run(10);
    EXPECT_EQ(m.reg(emu::fault_register(1)), 0) << cases[i].message;
    EXPECT_EQ(hex(m.sent(1)), hex(expected[i])) << cases[i].message;
  }
}

TEST(Checksums, BadRunsFault) {
  const char* cases[] = {
      "TRANSMIT \"AB\":BYTE(SUM(0,2,0))",       // positions start at 1
      "TRANSMIT \"AB\":BYTE(CRC16(1,4097,0))",  // beyond the output buffer
      "TRANSMIT \":0G\":BYTE(LRC(2,3,0))",      // not hexadecimal digits
      "TRANSMIT \":010\":WORD(LRCW(2,4,0))",    // an odd number of digits
  };
  for (const char* source : cases) {
    VirtualModule m;
    m.load(1, source);
    m.run(10);
    EXPECT_EQ(m.reg(emu::fault_register(1)), static_cast<std::uint16_t>(emu::Fault::kBadParameter)) << source;
    EXPECT_EQ(m.sent(1), "") << source;
  }
}

}  // namespace
}  // namespace txl::testing
