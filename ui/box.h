// Message boxes: the ERROR box every failure is reported through, the
// AlertBox that cannot be switched off, and the CONFIRM box.  Each opens
// its window on entry and closes it before returning.
#pragma once

namespace txl::ui {

/// Trap Errors (on at start: InitScreen sets it, and clears the error line
/// source).  Off: ErrorBox does not stop; it writes the
/// error line source's text on line 25 (columns 40 to 79, alert) and
/// returns 1 at once.
void SetTrapErrors(bool on);
bool TrapErrors();
/// The text ErrorBox writes on line 25 when Trap Errors is off: the utility
/// installs a function returning LinkErrorText of its module link, or null
/// when no link is open, in which case the message itself is shown.  The
/// function gets the context it was installed with.
using ErrorLineSource = const char* (*)(const void* context);
void SetErrorLineSource(ErrorLineSource source, const void* context);

/// Shows `message` (alert code) in a window titled "ERROR" at rows 22 to 24
/// ending at column 79 and beeps until F10 (returns 1: go on) or ESC
/// (returns 0: give up).  Messages longer than 74 characters are cut.
int ErrorBox(const char* message);
/// printf-style ErrorBox; the text is cut at 135 characters.
int ErrorBoxF(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// ErrorBox regardless of Trap Errors; LF also closes it (returns 0).
int AlertBox(const char* message);

/// Asks a yes-or-no question in a window titled "CONFIRM" at rows 22 to 24
/// from column 1.  'Y', 'y', 'S', 's' and ENTER answer yes (1); 'N', 'n'
/// and ESC no (0); other keys beep.
int Confirm(const char* question);

}  // namespace txl::ui
