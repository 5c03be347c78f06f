// The Asio backend's io_context, for the platform pieces that wait on the
// main thread for their own sockets, timers and lookups.
#pragma once

namespace asio {
class io_context;
}

// Made on the first call, like the loop itself (nsMainLoopBackend.h).
asio::io_context& NS_GetMainLoop();
