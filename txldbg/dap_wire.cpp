// Reading and writing framed DAP messages.
#include "txldbg/dap_wire.h"

#include "common/parse_number.h"

namespace txl::txldbg {

WireRead read_dap_message(std::istream& in, std::string& body, std::string& error) {
  long length = -1;
  bool any = false;
  for (;;) {
    std::string line;
    if (!std::getline(in, line)) {
      if (!any) return WireRead::kEnd;
      error = "input ended in a message header";
      return WireRead::kBad;
    }
    any = true;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
      error = "bad header line \"" + line + "\"";
      return WireRead::kBad;
    }
    if (line.compare(0, colon, "Content-Length") == 0) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      if (!parse_long(value.c_str(), 0, static_cast<long>(kMaxDapMessage), length)) {
        error = "bad Content-Length \"" + value + "\"";
        return WireRead::kBad;
      }
    }
  }
  if (length < 0) {
    error = "a message without Content-Length";
    return WireRead::kBad;
  }
  body.assign(static_cast<std::size_t>(length), '\0');
  if (length > 0 && !in.read(body.data(), length)) {
    error = "input ended in a message body";
    return WireRead::kBad;
  }
  return WireRead::kMessage;
}

void write_dap_message(std::ostream& out, const std::string& body) {
  out << "Content-Length: " << body.size() << "\r\n\r\n" << body;
  out.flush();
}

}  // namespace txl::txldbg
