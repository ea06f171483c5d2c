// TXL BAUD RATE PREDICTOR: the module derives its UART divisor from a fixed
// clock by integer division, and the TXL1's divisor has only 8 bits, so the
// rate produced can differ from the one a program asks for.  The dialog is a
// form of two fields whose SET BAUD validator shows the prediction and
// refuses the value, so ENTER leaves the user in the field to try another.
#include "utility/baud_predictor.h"

#include <cstdint>

#include "ui/form.h"
#include "ui/screen.h"
#include "utility/functions.h"

namespace txl::utility {

namespace {

struct ModuleClock {
  std::uint32_t clock;
  std::uint32_t divisor_mask;
};
constexpr ModuleClock kClocks[] = {{115200, 0xFFFF}, {28800, 0xFF}};  // by ModuleType

constexpr const char* kModuleTypes[] = {"TXL4", "TXL1", nullptr};
static_assert(std::size(kClocks) + 1 == std::size(kModuleTypes));

// The SET BAUD field's context is the module type field's value.
int ShowPrediction(ui::Screen& screen, void* value, int, const ui::Field& field) {
  const std::uint16_t module_type = *static_cast<const std::uint16_t*>(field.context);
  const std::uint32_t requested = *static_cast<const std::uint32_t*>(value);
  if (requested == 0) {
    screen.PutText("ERROR", 13, 37, 5, ' ', ui::display::kAlert);
    screen.PutText("", 14, 27, 15, ' ', ui::display::kNormal);
    return 0;
  }
  const BaudPrediction prediction = PredictBaud(static_cast<ModuleType>(module_type), requested);
  screen.PutTextF("%u", 13, 37, 5, ' ', ui::display::kBright, prediction.actual);
  if (prediction.actual > kHighestRecommendedBaud) {
    screen.PutText("NOT RECOMMENDED", 14, 27, 15, ' ', ui::display::kAlert);
  } else {
    screen.PutText("", 14, 27, 15, ' ', ui::display::kNormal);
  }
  return 0;
}

}  // namespace

BaudPrediction PredictBaud(ModuleType type, std::uint32_t requested) {
  const ModuleClock& clock = kClocks[type == ModuleType::kTxl1 ? 1 : 0];
  const std::uint32_t divisor = (clock.clock / requested) & clock.divisor_mask;
  return {divisor, divisor == 0 ? 0 : clock.clock / divisor};
}

void BaudRatePredictor(Session& session) {
  ui::Window* window = session.screen.OpenWindow(10, 18, 15, 45, "TXL BAUD RATE PREDICTOR");
  static constexpr ui::Label kLabels[] = {{11, 25, "Module type", ui::display::kNormal},
                                          {12, 28, "SET BAUD", ui::display::kNormal},
                                          {13, 20, "Actual baud rate", ui::display::kNormal},
                                          {0, 0, nullptr, 0}};
  session.screen.ShowLabels(kLabels);
  const ui::Field fields[] = {
      {11, 37, 4, ui::type::kChoice, &session.predictor_module_type, kModuleTypes, nullptr, 0},
      {12, 37, 5, ui::type::kUnsigned32, &session.predictor_baud, nullptr, ShowPrediction, 0,
       &session.predictor_module_type},
  };
  ui::ShowFields(session.screen, fields, 0, 1, 0);
  int start = 0;
  for (;;) {
    const int key = ui::AcceptForm(session.screen, fields, 0, 1, start, "\r\x8B\x1B", 0xA00);
    if (key == ui::key::kEsc || key == ui::key::kUp) break;
    start = 0;  // Down on SET BAUD: round to the module type
  }
  session.screen.CloseWindow(window);
}

}  // namespace txl::utility
