// Listing-against-disassembly check; how the walk works is described in
// disasm_check.h.
#include "tests/disasm/disasm_check.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <unordered_set>

#include "compiler/runtime.h"

extern char** environ;

namespace txl::disasm {

namespace {

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}

// "$ff", "0x1e", "-32", "142".
std::optional<std::int64_t> parse_number(std::string_view s) {
  bool negative = false;
  if (s.starts_with('-')) {
    negative = true;
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.starts_with('$')) {
    base = 16;
    s.remove_prefix(1);
  } else if (s.starts_with("0x") || s.starts_with("0X")) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  auto value = static_cast<std::int64_t>(v);
  return negative ? -value : value;
}

// Commas outside parentheses separate operands.
std::vector<std::string_view> split_operands(std::string_view s) {
  std::vector<std::string_view> out;
  if (trim(s).empty()) return out;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '(') ++depth;
    if (s[i] == ')') --depth;
    if (s[i] == ',' && depth == 0) {
      out.push_back(trim(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  out.push_back(trim(s.substr(start)));
  return out;
}

const std::set<std::string, std::less<>> kBranches = {"bra", "bsr", "bhi", "bls", "bcc", "bcs", "bne", "beq",
                                                      "bvc", "bvs", "bpl", "bmi", "bge", "blt", "bgt", "ble"};
const std::set<std::string, std::less<>> kBitOps = {"btst", "bset", "bclr", "bchg"};

// Base mnemonics; the assembler's variants that the other spelling writes
// without their suffix map onto one name.
const std::map<std::string, std::string, std::less<>> kBases = {
    {"move", "move"}, {"movea", "move"}, {"moveq", "moveq"}, {"movem", "movem"}, {"add", "add"},
    {"adda", "add"},  {"addi", "add"},   {"addq", "addq"},   {"sub", "sub"},     {"suba", "sub"},
    {"subi", "sub"},  {"subq", "subq"},  {"muls", "muls"},   {"mulu", "mulu"},   {"divs", "divs"},
    {"divu", "divu"}, {"and", "and"},    {"andi", "and"},    {"or", "or"},       {"ori", "or"},
    {"eor", "eor"},   {"eori", "eor"},   {"cmp", "cmp"},     {"cmpa", "cmp"},    {"cmpi", "cmp"},
    {"neg", "neg"},   {"not", "not"},    {"clr", "clr"},     {"tst", "tst"},     {"ext", "ext"},
    {"swap", "swap"}, {"exg", "exg"},    {"lsl", "lsl"},     {"lsr", "lsr"},     {"asl", "asl"},
    {"asr", "asr"},   {"rol", "rol"},    {"ror", "ror"},     {"chk", "chk"},     {"link", "link"},
    {"unlk", "unlk"}, {"trap", "trap"},  {"jsr", "jsr"},     {"jmp", "jmp"},     {"rts", "rts"},
    {"lea", "lea"},   {"pea", "pea"},    {"nop", "nop"},     {"dbf", "dbf"},     {"dbra", "dbf"},
    {"bhs", "bcc"},   {"blo", "bcs"},    {"btst", "btst"},   {"bset", "bset"},   {"bclr", "bclr"},
    {"bchg", "bchg"}, {"bra", "bra"},    {"bsr", "bsr"},     {"bhi", "bhi"},     {"bls", "bls"},
    {"bcc", "bcc"},   {"bcs", "bcs"},    {"bne", "bne"},     {"beq", "beq"},     {"bvc", "bvc"},
    {"bvs", "bvs"},   {"bpl", "bpl"},    {"bmi", "bmi"},     {"bge", "bge"},     {"blt", "blt"},
    {"bgt", "bgt"},   {"ble", "ble"}};

// Sizes implied when a spelling leaves them out.
std::string final_size(const std::string& base, std::string size) {
  if (kBranches.contains(base)) {
    if (size == "b" || size == "s") return "s";
    return size.empty() ? "*" : size;
  }
  if (kBitOps.contains(base)) return "";  // the operand decides (byte in memory, long in a register)
  if (!size.empty()) return size;
  if (base == "muls" || base == "mulu" || base == "divs" || base == "divu" || base == "chk" ||
      base == "link" || base == "swap" || base == "dbf")
    return "w";
  if (base == "exg" || base == "moveq" || base == "lea") return "l";
  return "";
}

std::uint64_t immediate_mask(const Canonical& c) {
  if (c.mnemonic == "moveq" || c.size == "b") return 0xFF;
  if (c.size == "w") return 0xFFFF;
  return 0xFFFFFFFF;
}

// Registers: "d3", "a5", "sp" (a7), "fp" (a6), "pc".
std::optional<std::string> register_name(std::string_view s) {
  std::string r = lower(s);
  if (r == "sp") return "a7";
  if (r == "fp") return "a6";
  if (r == "pc") return r;
  if (r.size() == 2 && (r[0] == 'd' || r[0] == 'a') && r[1] >= '0' && r[1] <= '7') return r;
  return std::nullopt;
}

std::string displacement(std::int64_t d, const std::string& reg) {
  return std::to_string(static_cast<std::int16_t>(static_cast<std::uint16_t>(d))) + "(" + reg + ")";
}

// An immediate's value: a number, or a sum of two ("$8000+10").
std::optional<std::int64_t> parse_immediate(std::string_view s) {
  if (auto v = parse_number(s)) return v;
  const std::size_t plus = s.find('+', 1);
  if (plus == std::string_view::npos) return std::nullopt;
  auto a = parse_number(s.substr(0, plus));
  auto b = parse_number(s.substr(plus + 1));
  if (!a || !b) return std::nullopt;
  return *a + *b;
}

// Immediates are kept as raw values until the size is known.
bool finish(Canonical& c) {
  c.size = final_size(c.mnemonic, c.size);
  for (std::string& op : c.operands) {
    if (!op.starts_with('#')) continue;
    auto v = parse_immediate(std::string_view(op).substr(1));
    if (!v) return false;
    op = "#" + std::to_string(static_cast<std::uint64_t>(*v) & immediate_mask(c));
  }
  return true;
}

std::optional<std::string> mit_operand(std::string_view op) {
  if (op.starts_with('#')) return std::string(op);
  if (op.starts_with('%')) {
    std::size_t at = op.find('@');
    auto reg = register_name(op.substr(1, at == std::string_view::npos ? op.npos : at - 1));
    if (!reg) return std::nullopt;
    if (at == std::string_view::npos) return *reg;
    std::string_view rest = op.substr(at + 1);
    if (rest.empty()) return "(" + *reg + ")";
    if (rest == "+") return "(" + *reg + ")+";
    if (rest == "-") return "-(" + *reg + ")";
    if (rest.starts_with('(') && rest.ends_with(')')) {
      auto d = parse_number(rest.substr(1, rest.size() - 2));
      if (!d) return std::string(op);  // indexed forms are compared as printed
      if (*reg == "pc") return "@" + hex(static_cast<std::uint32_t>(*d));
      return displacement(*d, *reg);
    }
    return std::nullopt;
  }
  if (auto v = parse_number(op)) return "@" + hex(static_cast<std::uint32_t>(*v));
  return std::nullopt;
}

bool is_identifier(std::string_view s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '+' || c == '*';
  });
}

// A displacement: a number, or an A5 symbol with an optional +n.
std::optional<std::int64_t> motorola_displacement(std::string_view s) {
  if (auto v = parse_number(s)) return v;
  std::size_t plus = s.find('+');
  auto base = compiler::runtime::a5_field_by_symbol(s.substr(0, plus));
  if (!base) return std::nullopt;
  if (plus == std::string_view::npos) return *base;
  auto add = parse_number(s.substr(plus + 1));
  if (!add) return std::nullopt;
  return *base + *add;
}

std::optional<std::string> motorola_operand(std::string_view op, const std::string& mnemonic) {
  if (op.starts_with('#')) return std::string(op);
  if (auto reg = register_name(op)) return *reg;
  if (op.starts_with("-(") && op.ends_with(")")) {
    auto reg = register_name(op.substr(2, op.size() - 3));
    if (reg) return "-(" + *reg + ")";
    return std::nullopt;
  }
  if (op.starts_with('(')) {
    bool post = op.ends_with(")+");
    std::string_view inner = op.substr(1, op.size() - (post ? 3 : 2));
    auto reg = register_name(inner);
    if (!reg) return std::nullopt;
    return "(" + *reg + ")" + (post ? "+" : "");
  }
  if (std::size_t paren = op.find('('); paren != std::string_view::npos && op.ends_with(")")) {
    auto reg = register_name(op.substr(paren + 1, op.size() - paren - 2));
    if (!reg) return std::nullopt;
    std::string_view disp = op.substr(0, paren);
    if (*reg == "pc") return is_identifier(disp) ? std::optional("=" + std::string(disp)) : std::nullopt;
    auto d = motorola_displacement(disp);
    if (!d) return std::nullopt;
    return displacement(*d, *reg);
  }
  if (mnemonic == "jsr" || mnemonic == "jmp") {
    if (auto a = compiler::runtime::entry_by_symbol(op)) return "@" + hex(*a);
  }
  if (auto v = parse_number(op)) return "@" + hex(static_cast<std::uint32_t>(*v));
  if (is_identifier(op)) return "=" + std::string(op);
  return std::nullopt;
}

// Instruction lengths of a listing item and whether the two forms agree,
// labels standing for any target until they are resolved.
bool same_shape(const Canonical& listing, const Canonical& code) {
  if (listing.mnemonic != code.mnemonic || listing.operands.size() != code.operands.size()) return false;
  bool size_ok = listing.size == code.size ||
                 (listing.size == "*" && (code.size == "s" || code.size == "w")) ||
                 (code.size == "*" && (listing.size == "s" || listing.size == "w"));
  if (!size_ok) return false;
  for (std::size_t i = 0; i < listing.operands.size(); ++i) {
    const std::string& a = listing.operands[i];
    const std::string& b = code.operands[i];
    if (a == b) continue;
    if (a.starts_with('=') && b.starts_with('@')) continue;
    return false;
  }
  return true;
}

struct Item {
  enum class Kind { kLabel, kInsn, kData } kind;
  std::string text;  // the listing line as written, for messages
  std::string label;
  Canonical insn;
  std::vector<std::uint8_t> bytes;
};

bool parse_data(std::string_view directive, std::string_view operands, std::vector<std::uint8_t>& bytes) {
  int width = directive == ".byte" ? 1 : directive == ".word" ? 2 : 4;
  for (std::string_view v : split_operands(operands)) {
    auto n = parse_number(v);
    if (!n) return false;
    for (int k = width - 1; k >= 0; --k) bytes.push_back(static_cast<std::uint8_t>(*n >> (8 * k)));
  }
  return !bytes.empty();
}

// Splits the listing into labels, instructions and data; returns the first
// unreadable line in bad.
std::vector<Item> parse_listing(std::string_view listing, std::string& bad) {
  std::vector<Item> items;
  while (!listing.empty()) {
    std::size_t nl = listing.find('\n');
    std::string_view line = listing.substr(0, nl);
    listing = nl == std::string_view::npos ? std::string_view{} : listing.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view whole = trim(line);
    if (line.empty() || line.starts_with(';')) continue;
    // Label prefixes: "L00003:", "G0001:", "START:", possibly several.
    while (!line.empty() && (std::isalpha(static_cast<unsigned char>(line[0])) || line[0] == '_')) {
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos || !is_identifier(line.substr(0, colon))) {
        bad = std::string(whole);
        return items;
      }
      items.push_back({Item::Kind::kLabel, std::string(whole), std::string(line.substr(0, colon)), {}, {}});
      line.remove_prefix(colon + 1);
    }
    line = trim(line);
    if (line.empty() || line.starts_with(';')) continue;
    std::size_t end = line.find_first_of(" \t;");
    std::string mnemonic = lower(line.substr(0, end));
    std::string_view rest = end == std::string_view::npos ? std::string_view{} : trim(line.substr(end));
    std::string_view operands =
        rest.starts_with(';') ? std::string_view{} : rest.substr(0, rest.find_first_of("\t;"));
    if (mnemonic == ".opt" || mnemonic == ".include" || mnemonic == ".end") continue;
    Item item{Item::Kind::kInsn, std::string(trim(line)), {}, {}, {}};
    if (mnemonic == ".byte" || mnemonic == ".word" || mnemonic == ".long") {
      item.kind = Item::Kind::kData;
      if (!parse_data(mnemonic, operands, item.bytes)) {
        bad = std::string(whole);
        return items;
      }
    } else {
      auto c = normalise_motorola(mnemonic, operands);
      if (!c) {
        bad = std::string(whole);
        return items;
      }
      item.insn = *c;
    }
    items.push_back(std::move(item));
  }
  return items;
}

// Decodings by offset, filled by objdump runs from the offsets the walk asks
// for (the instruction at an offset depends only on the bytes from there on).
class Decoder {
 public:
  explicit Decoder(std::span<const std::uint8_t> image) : image_(image) {}
  const Disassembled* at(std::uint32_t pos) {
    if (pos >= image_.size() || pos % 2 != 0) return nullptr;
    auto it = decoded_.find(pos);
    if (it == decoded_.end() && runs_.insert(pos).second) {
      std::vector<Disassembled> out;
      if (!run_objdump(image_, pos, out, error_)) return nullptr;
      for (auto& d : out) decoded_.emplace(d.offset, std::move(d));
      it = decoded_.find(pos);
    }
    return it == decoded_.end() ? nullptr : &it->second;
  }
  const std::optional<Canonical>& canonical(const Disassembled& d) {
    auto it = canonical_.find(d.offset);
    if (it == canonical_.end()) it = canonical_.emplace(d.offset, normalise_mit(d.text)).first;
    return it->second;
  }
  const std::string& error() const { return error_; }

 private:
  std::span<const std::uint8_t> image_;
  std::map<std::uint32_t, Disassembled> decoded_;
  std::map<std::uint32_t, std::optional<Canonical>> canonical_;
  std::set<std::uint32_t> runs_;
  std::string error_;
};

}  // namespace

std::optional<Canonical> normalise_mit(std::string_view text) {
  text = trim(text);
  std::size_t space = text.find(' ');
  std::string m = lower(text.substr(0, space));
  Canonical c;
  if (auto it = kBases.find(m); it != kBases.end()) {
    c.mnemonic = it->second;
  } else if (m.size() > 1 && std::string_view("bwls").find(m.back()) != std::string_view::npos &&
             kBases.contains(m.substr(0, m.size() - 1))) {
    c.mnemonic = kBases.find(m.substr(0, m.size() - 1))->second;
    c.size = m.substr(m.size() - 1);
  } else {
    return std::nullopt;
  }
  if (space != std::string_view::npos) {
    for (std::string_view op : split_operands(text.substr(space + 1))) {
      auto o = mit_operand(op);
      if (!o) return std::nullopt;
      c.operands.push_back(*o);
    }
  }
  if (!finish(c)) return std::nullopt;
  return c;
}

std::optional<Canonical> normalise_motorola(std::string_view mnemonic, std::string_view operands) {
  std::string m = lower(mnemonic);
  std::size_t dot = m.find('.');
  auto it = kBases.find(m.substr(0, dot));
  if (it == kBases.end()) return std::nullopt;
  Canonical c;
  c.mnemonic = it->second;
  if (dot != std::string::npos) c.size = m.substr(dot + 1);
  for (std::string_view op : split_operands(operands)) {
    auto o = motorola_operand(op, c.mnemonic);
    if (!o) return std::nullopt;
    c.operands.push_back(*o);
  }
  if (!finish(c)) return std::nullopt;
  return c;
}

bool run_objdump(std::span<const std::uint8_t> image, std::uint32_t start, std::vector<Disassembled>& out,
                 std::string& error) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string path = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/txl-disasm-XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) {
    error = "cannot create a temporary file for objdump";
    return false;
  }
  bool written = write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
  close(fd);
  int pipe_fds[2];
  if (!written || pipe(pipe_fds) != 0) {
    unlink(path.c_str());
    error = "cannot pass the code to objdump";
    return false;
  }
  std::string start_arg = "--start-address=" + hex(start);
  std::vector<std::string> args = {
      "m68k-linux-gnu-objdump", "-D",      "-b", "binary", "-m", "m68k:68000", "-z",
      "--insn-width=10",        start_arg, path};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string text;
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  if (rc == 0) waitpid(pid, &status, 0);
  unlink(path.c_str());
  if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "m68k-linux-gnu-objdump did not run (is binutils-m68k-linux-gnu installed?)";
    return false;
  }
  // "   6:\t4eb8 0230                \tjsr 0x230"
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    std::size_t tab1 = line.find('\t');
    if (tab1 == std::string_view::npos || tab1 == 0 || line[tab1 - 1] != ':') continue;
    std::size_t tab2 = line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) continue;
    auto offset = parse_number("0x" + std::string(trim(line.substr(0, tab1 - 1))));
    std::string_view bytes = line.substr(tab1 + 1, tab2 - tab1 - 1);
    std::size_t digits = std::count_if(bytes.begin(), bytes.end(), [](char c) { return std::isxdigit(c); });
    if (!offset || digits == 0 || digits % 2 != 0) continue;
    out.push_back({static_cast<std::uint32_t>(*offset), static_cast<std::uint32_t>(digits / 2),
                   std::string(trim(line.substr(tab2 + 1)))});
  }
  return true;
}

std::string check_listing(std::string_view case_name, std::string_view listing,
                          std::span<const std::uint8_t> image) {
  auto fail = [&](std::uint32_t offset, const std::string& what) {
    char buf[32];
    std::snprintf(buf, sizeof buf, ": offset 0x%04x: ", offset);
    return std::string(case_name) + buf + what;
  };
  std::string bad;
  std::vector<Item> items = parse_listing(listing, bad);
  if (!bad.empty()) return fail(0, "unreadable listing line \"" + bad + "\"");

  const auto size = static_cast<std::uint32_t>(image.size());
  Decoder decoder(image);
  // The deepest offset at which a listing line failed, for the report.
  std::optional<std::uint32_t> worst_pos;
  std::string worst_what;
  auto note = [&](std::uint32_t pos, const std::string& what) {
    if (!worst_pos || pos > *worst_pos) {
      worst_pos = pos;
      worst_what = what;
    }
  };
  auto code_text = [&](std::uint32_t pos) -> std::string {
    if (pos >= size) return "(end of code)";
    const Disassembled* d = decoder.at(pos);
    return d ? d->text : "(no instruction at this offset)";
  };
  // Whether item i covers the code at pos, and how many bytes.
  auto live_length = [&](const Item& it, std::uint32_t pos) -> std::optional<std::uint32_t> {
    if (it.kind == Item::Kind::kData) {
      auto n = static_cast<std::uint32_t>(it.bytes.size());
      if (pos + n <= size && std::equal(it.bytes.begin(), it.bytes.end(), image.begin() + pos)) return n;
      std::string found;
      for (std::uint32_t k = pos; k < std::min(size, pos + n); ++k) {
        char b[8];
        std::snprintf(b, sizeof b, "%s$%02X", found.empty() ? "" : ",", image[k]);
        found += b;
      }
      note(pos, "listing \"" + it.text + "\" but the code holds " + (found.empty() ? "nothing" : found));
      return std::nullopt;
    }
    const Disassembled* d = decoder.at(pos);
    if (d) {
      const auto& c = decoder.canonical(*d);
      if (c && same_shape(it.insn, *c)) return d->length;
    }
    note(pos, "listing \"" + it.text + "\" but disassembly \"" + code_text(pos) + "\"");
    return std::nullopt;
  };

  // Depth-first walk, each line taken with its code first and as withdrawn
  // second; states that cannot finish are remembered.
  struct Frame {
    std::size_t i;
    std::uint32_t pos;
    bool dead;
    int stage;
  };
  auto key = [](const Frame& f) { return (std::uint64_t{f.i} << 33) | (std::uint64_t{f.pos} << 1) | f.dead; };
  std::unordered_set<std::uint64_t> failed;
  std::vector<Frame> stack{{0, 0, false, 0}};
  bool found = false;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.stage == 0) {
      if (f.i == items.size()) {
        if (f.pos == size && !f.dead) {
          found = true;
          break;
        }
        if (!f.dead) note(f.pos, "no listing line for disassembly \"" + code_text(f.pos) + "\"");
        stack.pop_back();
        continue;
      }
      if (failed.contains(key(f))) {
        stack.pop_back();
        continue;
      }
      const Item& it = items[f.i];
      if (it.kind == Item::Kind::kLabel) {
        f.stage = 2;
        stack.push_back({f.i + 1, f.pos, f.dead, 0});
        continue;
      }
      f.stage = 1;
      if (auto n = live_length(it, f.pos)) {
        Frame next{f.i + 1, f.pos + *n, false, 0};
        stack.push_back(next);
        continue;
      }
    }
    if (f.stage == 1) {
      f.stage = 2;
      Frame next{f.i + 1, f.pos, true, 0};
      stack.push_back(next);
      continue;
    }
    failed.insert(key(f));
    stack.pop_back();
  }
  if (!decoder.error().empty()) return fail(0, decoder.error());
  if (!found) return fail(worst_pos.value_or(0), worst_what);

  // The walk found where every line stands; now labels get their addresses
  // and every label operand must be the target the code branches to.
  std::map<std::string, std::uint32_t, std::less<>> labels;
  for (std::size_t j = 0; j + 1 < stack.size(); ++j) {
    const Item& it = items[stack[j].i];
    if (it.kind == Item::Kind::kLabel) labels.emplace(it.label, stack[j].pos);
  }
  for (std::size_t j = 0; j + 1 < stack.size(); ++j) {
    const Item& it = items[stack[j].i];
    if (it.kind != Item::Kind::kInsn || stack[j + 1].dead) continue;
    const Disassembled* d = decoder.at(stack[j].pos);
    const Canonical& code = *decoder.canonical(*d);
    for (std::size_t k = 0; k < it.insn.operands.size(); ++k) {
      const std::string& op = it.insn.operands[k];
      if (!op.starts_with('=')) continue;
      auto l = labels.find(std::string_view(op).substr(1));
      if (l == labels.end())
        return fail(
            stack[j].pos,
            "listing \"" + it.text + "\" names a label that stands nowhere; disassembly \"" + d->text + "\"");
      if ("@" + hex(l->second) != code.operands[k])
        return fail(stack[j].pos, "listing \"" + it.text + "\" (" + op.substr(1) + " at " + hex(l->second) +
                                      ") but disassembly \"" + d->text + "\"");
    }
  }
  return {};
}

}  // namespace txl::disasm
