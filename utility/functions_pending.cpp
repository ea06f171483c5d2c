// The menu tools that sit on the module link and are not joined to the
// utility yet: they say they are not available.
#include "ui/box.h"
#include "utility/functions.h"

namespace txl::utility {

namespace {

void NotAvailable(const char* what) { ui::ErrorBoxF("%s is not available in this build.", what); }

}  // namespace

void CtsMonitor() { NotAvailable("The CTS monitor"); }

}  // namespace txl::utility
