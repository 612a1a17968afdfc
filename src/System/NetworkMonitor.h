#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <utility>

class QSocketNotifier;

// Whether the machine is online and which network interfaces it uses, followed through the kernel's
// routing socket (rtnetlink): link, address and route announcements of the machine's network
// namespace.
//
// An interface is in use when it is up and running (operationally up: a cable, a carrier, an
// associated wireless network), is not a loopback interface, and holds at least one usable global
// address: scope universe, and for IPv6 neither tentative (duplicate address detection still
// running) nor failed. Link-local and host-scope addresses do not count: they reach no other network.
// The machine is online when at least one interface is in use (a mail server on a LAN without a
// default route is reachable then).
//
// An interface in use is routed when it carries a default route (IPv4 or IPv6, unicast) of any
// routing table: the main table's, or a VPN's in a table of its own that a policy rule selects.
// networkChanged carries the online state and the routed interfaces, which is what connections to
// the outside depend on: a bridge or a container's link coming and going (docker0, veths) changes
// neither, and is reported only through pathChanged.
//
// After start() the monitor asks the kernel for every link, address and route and reports the first
// state once all answers are in; afterwards it reports each change of the state, never the same state
// twice in a row (address lifetimes are refreshed all the time, without changing anything here).
// When the kernel dropped announcements because the socket's buffer overflowed, the monitor asks for
// everything again.
//
// Everything happens on the thread the monitor lives on (the main thread): the socket is
// non-blocking and read when a socket notifier says it has data, so no read ever waits.
class NetworkMonitor : public QObject {
    Q_OBJECT
public:
    struct Path {
        bool online = false;
        QStringList interfaces;  // names of the interfaces in use, sorted
        QStringList routed = {}; // of those, the ones carrying a default route, sorted
        bool operator==(const Path&) const = default;
    };

    explicit NetworkMonitor(QObject* parent = nullptr);
    ~NetworkMonitor() override;
    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    // Opens the routing socket and asks for the current links, addresses and routes. False when the socket
    // cannot be opened; then nothing is ever reported. A second start does nothing.
    bool start();
    // Closes the socket; nothing is reported afterwards.
    void cancel();

    // The state last reported; nothing before the first report.
    std::optional<Path> path() const { return m_reported; }

signals:
    // Whenever the online state or the routed interfaces changed.
    void networkChanged(bool online, const QStringList& routed);
    // Whenever anything of the path changed.
    void pathChanged(const NetworkMonitor::Path& path);

private:
    struct Link {
        QString name;
        unsigned flags = 0;
    };
    enum class Sync { none, links, addresses, routes, done };

    void readAvailable();
    void handle(const char* message, std::size_t length);
    void handleRoute(int type, const char* body, std::size_t length);
    void forgetRoutesOf(int index);
    void requestDump(int type);
    void resync();
    void report();
    Path current() const;

    int m_socket = -1;
    QSocketNotifier* m_notifier = nullptr;
    Sync m_sync = Sync::none;
    quint32 m_sequence = 0;
    quint32 m_dumpSequence = 0;
    std::map<int, Link> m_links;                         // by interface index
    std::map<int, std::set<QByteArray>> m_addresses;     // usable global addresses by interface index
    std::map<QByteArray, std::set<int>> m_defaultRoutes; // interface indexes of each default route
    std::optional<Path> m_reported;
    std::optional<std::pair<bool, QStringList>> m_announced; // the last networkChanged
};
