// "Process pending messages": lets a busy routine keep the windows alive. On the
// user-interface thread it handles what waits in the window system's queue and returns
// without waiting for more; on any other thread it returns at once. The application
// installs the real pump at start-up; until then (and in tests without windows) it does
// nothing.
#pragma once

namespace sorvane {

using MessagePump = void (*)();

void process_pending_messages();

// Installs the pump and returns the one it replaces, so a test can restore it.
MessagePump set_message_pump(MessagePump pump);

}  // namespace sorvane
