// The smaller setup dialogs: terminal emulator line settings, register
// viewer settings and the editor path.  Each edits the setup record in
// place, restores the copy it took on entry when the user leaves with ESC
// after a change ("Edit aborted by ESC. Modifications lost."), and offers
// to write the record to the setup file (SaveSetup).
#pragma once

#include "utility/session.h"

namespace txl::utility {

/// CONFIGURE TERMINAL EMULATOR.  With `offer_save`, a changed record is
/// offered to SaveSetup after ENTER.
void ConfigureTerminal(Session& session, bool offer_save);
/// CONFIGURE REGISTER VIEWER.  With `offer_save`, SaveSetup is asked after
/// any ending but ESC, changed or not.
void ConfigureViewer(Session& session, bool offer_save);
/// CONFIGURE EDITOR PATH.  ESC always shows the abort message.
void ConfigureEditor(Session& session);

}  // namespace txl::utility
