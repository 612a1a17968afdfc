#pragma once

#include <chrono>

// Qt does each QNetworkAccessManager's HTTP work on a thread of the manager's own, which the
// manager's destructor stops and waits for. That wait returns before the thread itself has ended:
// its thread-local destructors still run, OpenSSL's among them (the thread did the TLS handshakes).
// A process that exits meanwhile has libcrypto's exit handler free every thread's OpenSSL state
// while that thread frees its own: a double free that aborts the process now and then. So each
// run mode ends its managers (the application object owns them) and then waits here, before the
// process exits, until their threads are gone.
namespace NetworkThreads {

// Waits until no thread of this process is one of Qt's network threads, at most `limit`. Whether
// none is left.
bool awaitEnd(std::chrono::milliseconds limit);

} // namespace NetworkThreads
