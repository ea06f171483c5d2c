// The JSON the DAP server speaks: Debian's nlohmann-json behind our own
// name, so that the library is named in one place.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace txl::txldbg {

using Json = nlohmann::json;

/// Parses `text`; nullopt when it is no JSON (never throws).
inline std::optional<Json> parse_json(std::string_view text) {
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

}  // namespace txl::txldbg
