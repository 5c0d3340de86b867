// The process's session-bus connection, shared by the window bus and
// automation. Not installed, not exported.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace qvn::ui {

constexpr char kBusServicePrefix[] = "org.halvernbrastel.Qvn.P";

// The connection, with this process's name claimed and the window interface
// served; nullptr when there is no bus. User-interface thread only.
QDBusConnection* BusConnection();

// Runs `handler` with the new connection each time a lost connection has
// been replaced (the window interface and the process name are already
// served on it): what else a user of the connection served must be served
// again.
void OnBusReconnected(std::function<void(QDBusConnection&)> handler);

// "org.halvernbrastel.Qvn.P<pid>".
QString ServiceNameOf(int32_t pid);

// The unique bus name behind the process name of `pid`, when the bus itself
// confirms that it belongs to that process; empty otherwise.
QString VerifiedPeerOf(int32_t pid);

// Sends a call and waits for its reply (or error) at most timeoutMs, serving
// incoming calls and timers meanwhile but no user input. nullopt when the
// call could not be sent or no answer came in time.
std::optional<QDBusMessage> CallServing(const QDBusMessage& call, int timeoutMs);

}  // namespace qvn::ui
