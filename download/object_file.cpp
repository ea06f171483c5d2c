// Object file reading and opening (file names of the module's world were
// not case-sensitive: PROG.TXC is found as prog).
#include "download/object_file.h"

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

std::FILE* open_binary_file(const std::string& name) {
  return name.empty() ? nullptr : platform::OpenExistingFile(name, "rb");
}

}  // namespace txl::download
