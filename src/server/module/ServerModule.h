// What each in-process server module supplies to the shared exports: its type library and its start-up and
// unload sequences. The exports call these once, at load and at unload, in place of static initialisation.
#pragma once

#include "server/nvsComServer.h"

namespace nvs {

/// The type library the module's classes come from.
const platform::com::TypeLibDesc& ServerTypeLibrary();
/// The module's one start-up sequence: each area's initialisation in order, then the class factories, one
/// AddFactory line per class. A failure here makes every activation fail with its message.
void StartUpServer(ComServer& aServer);
/// The reverse of StartUpServer, at unload.
void ShutDownServer(ComServer& aServer);

} // namespace nvs
