// Waiting on a connection without taking its bytes, for callers that poll it.
#pragma once
#include "http/tcp.h"

// Waits at most ms milliseconds until the connection is readable (bytes, a close or an
// error); true when it is. It never takes bytes, so PollConnection still decides.
bool WaitConnectionReadable(ConnectionHandle c, int ms);
