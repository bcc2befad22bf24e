// The client's one session-manager connection, held process-wide under the session-manager
// lock: the main window puts it there at login and removes it at logout; the server-notice
// thread and the session windows reach it only with the lock held.
#pragma once
#include "qmThread.h"

#include <memory>

class qmClientServerConnection;

qmLock& qmSessionManagerLock();
// The connection, null when there is none. Call with the lock held.
qmClientServerConnection* qmServerConnection();
// Replaces the connection (null: none); the previous one is closed and deleted. Takes the lock.
void qmSetServerConnection(std::unique_ptr<qmClientServerConnection> connection);
