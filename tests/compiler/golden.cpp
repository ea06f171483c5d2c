// Reading case files and running the compiler for them (see golden.h).
#include "tests/compiler/golden.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace txl::golden {

namespace fs = std::filesystem;

namespace {

std::string trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Blank-separated words; '...' keeps its blanks together (the quotes go).
std::vector<std::string> split_words(const std::string& s) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (char ch : s) {
    if (ch == '\'') {
      quoted = !quoted;
      in_word = true;
    } else if ((ch == ' ' || ch == '\t') && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += ch;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 't' || s[i + 1] == '\\')) {
      out += s[i + 1] == 't' ? '\t' : '\\';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace

Case parse_case(const fs::path& file) {
  Case c;
  c.name = file.stem().string();
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::string line;
  int number = 0;
  std::string kind;      // the section being read; empty in the settings
  std::string argument;  // its argument
  std::vector<std::string> lines;
  auto bad = [&](const std::string& why) {
    throw std::runtime_error(file.string() + ":" + std::to_string(number) + ": " + why);
  };
  auto finish_section = [&] {
    if (kind.empty()) return;
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    if (kind == "source") {
      if (argument == "noeol" && !text.empty()) text.pop_back();
      c.files[c.source_name] = text;
    } else if (kind == "file") {
      c.files[argument] = text;
    } else if (kind == "code") {
      c.code = text;
    } else if (kind == "object") {
      c.object = text;
    } else if (kind == "output") {
      c.output = unescape(text);
    } else if (kind == "output-has") {
      c.output_has = unescape(text);
    } else if (kind == "listing") {
      c.listing = unescape(text);
    } else if (kind == "listing-has") {
      c.listing_has = unescape(text);
    } else {
      bad("unknown section " + kind);
    }
    lines.clear();
  };
  while (std::getline(in, line)) {
    ++number;
    if (line.starts_with("== ")) {
      finish_section();
      const std::vector<std::string> words = split_words(line.substr(3));
      if (words.empty()) bad("section without a kind");
      kind = words[0];
      argument = words.size() > 1 ? words[1] : std::string();
      if (kind == "file" && argument.empty()) bad("file section without a name");
      continue;
    }
    if (!kind.empty()) {
      lines.push_back(line);
      continue;
    }
    if (trim(line).empty() || line.starts_with('#')) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) bad("expected key: value");
    const std::string key = trim(line.substr(0, colon));
    const std::string value = trim(line.substr(colon + 1));
    if (key == "args") {
      c.args = split_words(value);
    } else if (key == "stdin") {
      c.stdin_line = value;
    } else if (key == "status") {
      c.status = std::stoi(value);
    } else if (key == "source") {
      c.source_name = value;
    } else if (key == "object-file") {
      c.object_file = value;
    } else if (key == "plain") {
      c.plain = value == "yes";
    } else if (key == "exists") {
      c.exists = split_words(value);
    } else if (key == "absent") {
      c.absent = split_words(value);
    } else {
      bad("unknown key " + key);
    }
  }
  finish_section();
  return c;
}

std::vector<std::string> harness_args(const Case& c) {
  std::vector<std::string> args = c.args;
  if (c.plain) return args;
  bool has_listing = false;
  bool has_dump = false;
  for (const std::string& a : args) {
    if (a.size() >= 2 && (a[0] == '-' || a[0] == '/')) {
      has_listing = has_listing || a[1] == 'l' || a[1] == 'L';
      has_dump = has_dump || a[1] == 'x' || a[1] == 'X';
    }
  }
  if (!has_listing) args.push_back("-Lgolden.lst");
  if (!has_dump) args.push_back("-Xgolden.dmp");
  return args;
}

CompilerRun run_compiler(const fs::path& compiler, const fs::path& dir, const Case& c,
                         const std::vector<std::string>& args) {
  fs::remove_all(dir);
  const fs::path work = dir / "work";
  fs::create_directories(work);
  for (const auto& [name, text] : c.files) {
    fs::create_directories((work / name).parent_path());
    write_file(work / name, text);
  }
  return run_in(compiler, dir, work, args, c.stdin_line ? *c.stdin_line + "\n" : std::string());
}

CompilerRun run_in(const fs::path& compiler, const fs::path& dir, const fs::path& work,
                   const std::vector<std::string>& args, const std::string& input_text) {
  // Runs may go on side by side: each has files of its own.
  static std::atomic<int> runs{0};
  const std::string tag = std::to_string(getpid()) + "-" + std::to_string(runs++);
  const fs::path input = dir / ("stdin-" + tag);
  write_file(input, input_text);
  const fs::path output = dir / ("stdout-" + tag);
  const fs::path errors = dir / ("stderr-" + tag);

  std::vector<std::string> argv_text{compiler.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  CompilerRun run;
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in_fd = open(input.c_str(), O_RDONLY);
    const int out_fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 ||
        dup2(err_fd, 2) < 0 || chdir(work.c_str()) != 0)
      _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  run.output = read_file(output);
  run.error_output = read_file(errors);
  std::error_code ec;
  for (const fs::path& f : {input, output, errors}) fs::remove(f, ec);
  // Another run in the same folder may be making and removing files
  // meanwhile: one that goes away while it is listed is left out.
  for (fs::recursive_directory_iterator it(work, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_error;
    if (it->is_regular_file(type_error))
      run.files[it->path().lexically_relative(work).string()] = read_file(it->path());
  }
  return run;
}

std::vector<std::uint8_t> parse_hex(const std::string& text, int bytes_per_item) {
  std::vector<std::uint8_t> out;
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    const unsigned long value = std::stoul(item, nullptr, 16);
    for (int b = bytes_per_item - 1; b >= 0; --b) out.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
  }
  return out;
}

std::vector<std::array<long, 4>> line_records(std::string_view table) {
  std::vector<std::array<long, 4>> records;
  std::istringstream in{std::string(table)};
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    std::array<long, 4> r{};
    if (fields >> kind && kind == "line" && fields >> r[0] >> r[1] >> r[2] >> r[3]) records.push_back(r);
  }
  return records;
}

std::string check_line_table(std::string_view table, std::string_view listing,
                             std::span<const std::uint8_t> image, bool markers) {
  std::istringstream in{std::string(table)};
  std::string line;
  if (!std::getline(in, line) || line != "TXL line table 1") return "no header line: " + line;
  long files = 0;
  long last_offset = -1;
  std::vector<long> lines;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "file") {
      long index = -1, parent = -2, include_line = -1;
      std::string name;
      if (!(fields >> index >> parent >> include_line) || index != files || parent >= index ||
          (index == 0) != (parent == -1) || !std::getline(fields, name) || name.size() < 2 || name[0] != ' ')
        return "bad file record: " + line;
      ++files;
    } else if (kind == "line") {
      long offset = -1, stored = 0, file = -1, file_line = 0;
      if (!(fields >> offset >> stored >> file >> file_line) || offset <= last_offset ||
          static_cast<std::size_t>(offset) + (markers ? 6 : 0) > image.size() || offset % 2 != 0 ||
          file < 0 || file >= files || file_line < 1 || stored < 1)
        return "bad line record: " + line;
      if (markers) {
        const auto word = [&](long at) {
          return image[static_cast<std::size_t>(at)] << 8 | image[static_cast<std::size_t>(at) + 1];
        };
        if (word(offset) != 0x3B7C || word(offset + 2) != stored || word(offset + 4) != 0x008E)
          return "no line marker at the offset of: " + line;
      }
      last_offset = offset;
      lines.push_back(stored);
    } else {
      return "unknown record: " + line;
    }
  }
  if (files == 0) return "no file records";
  if (markers && !listing.empty()) {
    std::vector<long> listed;
    const std::string_view marker = "\tmove.w\t#";
    for (std::size_t at = listing.find(marker); at != std::string_view::npos;
         at = listing.find(marker, at + 1)) {
      const std::size_t number = at + marker.size();
      const std::size_t end = listing.find(',', number);
      if (end != std::string_view::npos && listing.substr(end, 10) == ",LINE(a5)\n")
        listed.push_back(std::stol(std::string(listing.substr(number, end - number))));
    }
    if (listed != lines) return "the listing's line markers are not the table's lines";
  }
  return {};
}

}  // namespace txl::golden
