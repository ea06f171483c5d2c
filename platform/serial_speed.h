// Line speeds: the Bnnn constants of termios where the rate has one, and
// termios2 with BOTHER for the others.  The two live in separate files
// because <asm/termbits.h> and <termios.h> cannot share one.
#pragma once

namespace txl::platform {

/// The termios speed constant for `baud`, or 0 when there is none.
unsigned standard_speed(unsigned baud);

/// Sets an arbitrary rate with termios2 (BOTHER); returns 0 or the errno.
int set_custom_speed(int fd, unsigned baud);

}  // namespace txl::platform
