#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <map>
#include <optional>
#include <set>

class QSocketNotifier;

// Whether the machine is online and which network interfaces it uses, followed through the kernel's
// routing socket (rtnetlink): link and address announcements of the machine's network namespace.
//
// An interface is in use when it is up and running (operationally up: a cable, a carrier, an
// associated wireless network), is not a loopback interface, and holds at least one usable global
// address: scope universe, and for IPv6 neither tentative (duplicate address detection still
// running) nor failed. Link-local and host-scope addresses do not count: they reach no other network.
// The machine is online when at least one interface is in use.
//
// After start() the monitor asks the kernel for every link and address and reports the first state
// once both answers are in; afterwards it reports each change of the state, never the same state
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
        QStringList interfaces; // names of the interfaces in use, sorted
        bool operator==(const Path&) const = default;
    };

    explicit NetworkMonitor(QObject* parent = nullptr);
    ~NetworkMonitor() override;
    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    // Opens the routing socket and asks for the current links and addresses. False when the socket
    // cannot be opened; then nothing is ever reported. A second start does nothing.
    bool start();
    // Closes the socket; nothing is reported afterwards.
    void cancel();

    // The state last reported; nothing before the first report.
    std::optional<Path> path() const { return m_reported; }

signals:
    void networkChanged(bool online, const QStringList& interfaces);

private:
    struct Link {
        QString name;
        unsigned flags = 0;
    };
    enum class Sync { none, links, addresses, done };

    void readAvailable();
    void handle(const char* message, std::size_t length);
    void requestDump(int type);
    void resync();
    void report();
    Path current() const;

    int m_socket = -1;
    QSocketNotifier* m_notifier = nullptr;
    Sync m_sync = Sync::none;
    quint32 m_sequence = 0;
    quint32 m_dumpSequence = 0;
    std::map<int, Link> m_links;                     // by interface index
    std::map<int, std::set<QByteArray>> m_addresses; // usable global addresses by interface index
    std::optional<Path> m_reported;
};
