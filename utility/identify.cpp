// IdentifyModule: who is at the other end of the module link.
#include "utility/identify.h"

#include <cstring>

#include "link/link.h"
#include "ui/box.h"
#include "ui/screen.h"
#include "utility/functions.h"
#include "utility/module_link.h"
#include "utility/session.h"

namespace txl::utility {

namespace {

constexpr int kNameRegisters = 10;
constexpr std::uint16_t kPortFlag = 0x8000;
constexpr int kIdentRow = 2;
constexpr int kIdentColumn = 15;
constexpr int kIdentWidth = 50;

}  // namespace

std::string ModuleName(const std::uint16_t* registers) {
  std::string name;
  for (int i = 1; i <= kNameRegisters; ++i) {
    name += static_cast<char>(registers[i] >> 8);
    name += static_cast<char>(registers[i] & 0xFF);
  }
  return name;
}

bool IsModel(const std::string& name, const char* model) {
  for (const char* prefix : {model, "PLV3", "PLV2", "PLV1"}) {
    if (name.compare(0, std::strlen(prefix), prefix) == 0) return true;
  }
  return false;
}

std::string IdentificationText(const std::uint16_t* registers) {
  std::string text = ModuleName(registers);
  // A name shorter than its 20 characters is padded with spaces or zeros.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  if (registers[0] & kPortFlag) text += " Port " + std::to_string(registers[0] & 0xFF);
  return text;
}

int IdentifyModule(const Session& session, const char* model) {
  if (session.module_link == nullptr) return 0;
  link::LinkHandle* handle = session.module_link->handle;
  std::uint16_t registers[kIdentRegisters];
  if (!link::ReadRegisters(handle, kIdentFirstRegister, kIdentRegisters, registers)) {
    return *model != '\0' ? ui::ErrorBox(session.screen, link::LinkErrorText(handle)) : 1;
  }
  if (registers[kIdentRegisters - 1] != kIdentMark) {
    session.screen.PutText("", kIdentRow, kIdentColumn, kIdentWidth, ' ', ui::display::kNormal);
    return 1;
  }
  if (!IsModel(ModuleName(registers), model))
    return ui::ErrorBoxF(session.screen, "Connected module is not an %s", model);
  session.screen.PutText(IdentificationText(registers), kIdentRow, kIdentColumn, kIdentWidth, ' ',
                         ui::display::kCentre | ui::display::kBright);
  return 1;
}

}  // namespace txl::utility
