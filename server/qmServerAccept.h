// Accepting connections without spinning: the listener is waited on, and when the server has no
// descriptors left it waits for one of its own connections to end.
#pragma once
#include "qmSocket.h"

#include <cstdint>
#include <functional>

// The next connection on the listener, or qmInvalidSocket once stopping() is true when the
// listener wakes (shutting the listener down wakes it).
qmSocketHandle qmServerAccept(qmSocketHandle listener, const std::function<bool()>& stopping);

// A served connection was closed: a descriptor may be free for a waiting accept.
void qmServerConnectionEnded();

// Listens on the session-manager port (0: a free one), stores the port it got and announces it
// as the first line on standard output; qmInvalidSocket after saying why on standard error.
qmSocketHandle qmServerListenAndAnnounce(const char* program, uint16_t& port);
