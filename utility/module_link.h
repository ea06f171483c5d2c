// The module link of a txlsw session: the open link handle, and the link
// busy handler every link ConnectLink opens runs on its wait ticks.
#pragma once

#include "link/link.h"

namespace txl::utility {

struct ModuleLink {
  link::LinkHandle* handle;
};

/// Key-pending state, shared by the busy handler and the register viewer:
/// 0 no key, 1 a key that starts an edit, 2 a navigation key or ESC.
namespace pending {
inline constexpr int kNone = 0;
inline constexpr int kEdit = 1;
inline constexpr int kNavigation = 2;
}  // namespace pending

/// The link busy handler (a link::IdleRoutine, its context the Session): a
/// typed key is read (hot keys run), put back in front of the typed-ahead
/// queue and noted in the session's key_pending; ESC gives the link operation up
/// (returns 0).  Otherwise the spinner turns and it returns 1.
int LinkBusy(void* session);

}  // namespace txl::utility
