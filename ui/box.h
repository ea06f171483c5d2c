// Message boxes: the ERROR box every failure is reported through, the
// AlertBox that cannot be switched off, and the CONFIRM box.  Each opens
// its window on entry and closes it before returning.
#pragma once

#include "ui/screen.h"

namespace txl::ui {

/// Trap Errors (on at start: InitScreen sets it, and clears the error line
/// source).  Off: ErrorBox does not stop; it writes the
/// error line source's text on line 25 (columns 40 to 79, alert) and
/// returns 1 at once.
void SetTrapErrors(Screen& screen, bool on);
bool TrapErrors(Screen& screen);
/// The text ErrorBox writes on line 25 when Trap Errors is off: the utility
/// installs a function returning LinkErrorText of its module link, or null
/// when no link is open, in which case the message itself is shown.  The
/// function gets the context it was installed with.
void SetErrorLineSource(Screen& screen, ErrorLineSource source, const void* context);

/// Shows `message` (alert code) in a window titled "ERROR" at rows 22 to 24
/// ending at column 79 and beeps until F10 (returns 1: go on) or ESC
/// (returns 0: give up).  Messages longer than 74 characters are cut.
int ErrorBox(Screen& screen, const char* message);
/// printf-style ErrorBox; the text is cut at 135 characters.
int ErrorBoxF(Screen& screen, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// ErrorBox regardless of Trap Errors; LF also closes it (returns 0).
int AlertBox(Screen& screen, const char* message);

/// Asks a yes-or-no question in a window titled "CONFIRM" at rows 22 to 24
/// from column 1.  'Y', 'y', 'S', 's' and ENTER answer yes (1); 'N', 'n'
/// and ESC no (0); other keys beep.
int Confirm(Screen& screen, const char* question);

}  // namespace txl::ui
