// Object file reading and opening (file names of the module's world were
// not case-sensitive: PROG.TXC is found as prog).
#include "download/object_file.h"

#include "common/crc16.h"
#include "platform/files.h"

namespace txl::download {

std::size_t ObjectFile::read_words(std::uint16_t* words, std::size_t max) {
  std::size_t n = 0;
  if (max > 0 && pending_) {
    words[n++] = *pending_;
    pending_.reset();
  }
  unsigned char pair[2];
  while (n < max && std::fread(pair, 1, 2, file_.get()) == 2) {
    words[n++] = static_cast<std::uint16_t>(pair[0] | pair[1] << 8);
  }
  return n;
}

bool ObjectFile::at_end() {
  if (pending_) return false;
  std::uint16_t w;
  if (read_words(&w, 1) == 0) return true;
  pending_ = w;
  return false;
}

bool is_compiled_object(std::FILE* file) {
  const long start = std::ftell(file);
  if (start < 0) return false;
  // The CRC runs over the words high byte first; the last word read is held
  // back, since it may be the check word.
  std::uint16_t crc = kCrc16Initial;
  long bytes = 0;
  int held[2] = {-1, -1};
  unsigned char pair[2];
  std::size_t got = 0;
  while (bytes <= kMaxObjectBytes && (got = std::fread(pair, 1, 2, file)) == 2) {
    if (held[0] >= 0) {
      crc = crc16_update(crc16_update(crc, static_cast<std::uint8_t>(held[1])),
                         static_cast<std::uint8_t>(held[0]));
    }
    held[0] = pair[0];
    held[1] = pair[1];
    bytes += 2;
  }
  const bool good =
      got == 0 && bytes >= 2 && bytes <= kMaxObjectBytes && held[0] == (crc >> 8) && held[1] == (crc & 0xFF);
  std::clearerr(file);
  return std::fseek(file, start, SEEK_SET) == 0 && good;
}

std::FILE* open_binary_file(const std::string& name) {
  return name.empty() ? nullptr : platform::OpenExistingFile(name, "rb");
}

}  // namespace txl::download
