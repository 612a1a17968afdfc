#include "NetworkMonitor.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Room for one datagram of the kernel: dump answers come in pieces of at most a few pages.
constexpr std::size_t kReceiveBytes = 64 * 1024;
// A burst of announcements (a docking station, a VPN coming up) must fit before we read.
constexpr int kSocketBufferBytes = 1024 * 1024;
// When the kernel refuses a dump (another one of ours still running), ask again after this.
constexpr int kRetryMilliseconds = 1000;

constexpr std::size_t align(std::size_t length)
{
    return (length + NLMSG_ALIGNTO - 1) & ~std::size_t(NLMSG_ALIGNTO - 1);
}

// One routing attribute: its type and payload, read out of a message body without assuming any
// alignment of the buffer.
struct Attribute {
    unsigned short type;
    const char* data;
    std::size_t length;
};

// The attributes that follow a fixed header of `headerLength` bytes in a message body.
std::vector<Attribute> attributes(const char* body, std::size_t length, std::size_t headerLength)
{
    std::vector<Attribute> result;
    std::size_t offset = align(headerLength);
    while (offset + sizeof(rtattr) <= length) {
        rtattr header;
        std::memcpy(&header, body + offset, sizeof header);
        if (header.rta_len < sizeof header || offset + header.rta_len > length) {
            break;
        }
        result.push_back({header.rta_type, body + offset + RTA_LENGTH(0), header.rta_len - RTA_LENGTH(0)});
        offset += RTA_ALIGN(header.rta_len);
    }
    return result;
}

} // namespace

NetworkMonitor::NetworkMonitor(QObject* parent) : QObject(parent) {}

NetworkMonitor::~NetworkMonitor()
{
    cancel();
}

bool NetworkMonitor::start()
{
    if (m_socket >= 0) {
        return true;
    }
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        return false;
    }
    // A larger buffer is a wish, not a requirement: an overflow is caught and repaired below.
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups =
        RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return false;
    }
    m_socket = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &NetworkMonitor::readAvailable);
    resync();
    return true;
}

void NetworkMonitor::cancel()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
    m_sync = Sync::none;
}

// Forgets what is known and asks for all of it again: links first, then addresses, then routes (one
// dump at a time per socket). Announcements that arrive meanwhile are applied as they come.
void NetworkMonitor::resync()
{
    if (m_socket < 0) {
        return;
    }
    m_links.clear();
    m_addresses.clear();
    m_defaultRoutes.clear();
    m_sync = Sync::links;
    requestDump(RTM_GETLINK);
}

void NetworkMonitor::requestDump(int type)
{
    struct {
        nlmsghdr header;
        union {
            ifinfomsg link;
            ifaddrmsg address;
            rtmsg route;
        } body;
    } request{};
    const std::size_t bodyLength = type == RTM_GETLINK   ? sizeof(ifinfomsg)
                                   : type == RTM_GETADDR ? sizeof(ifaddrmsg)
                                                         : sizeof(rtmsg);
    request.header.nlmsg_len = NLMSG_LENGTH(bodyLength);
    request.header.nlmsg_type = static_cast<unsigned short>(type);
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = m_dumpSequence = ++m_sequence;
    // AF_UNSPEC in every body: every family; table 0 in the route's: every table.

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    const ssize_t sent = ::sendto(m_socket, &request, request.header.nlmsg_len, 0,
                                  reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    if (sent != static_cast<ssize_t>(request.header.nlmsg_len)) {
        m_sync = Sync::none;
        QTimer::singleShot(kRetryMilliseconds, this, &NetworkMonitor::resync);
    }
}

void NetworkMonitor::readAvailable()
{
    std::vector<char> buffer(kReceiveBytes);
    for (;;) {
        if (m_socket < 0) {
            return;
        }
        sockaddr_nl from{};
        iovec vector{buffer.data(), buffer.size()};
        msghdr header{};
        header.msg_name = &from;
        header.msg_namelen = sizeof from;
        header.msg_iov = &vector;
        header.msg_iovlen = 1;
        const ssize_t received = ::recvmsg(m_socket, &header, 0);
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == ENOBUFS) {
                // The kernel dropped announcements: what we know may be stale.
                resync();
                continue;
            }
            break; // EAGAIN: read everything there was
        }
        if (header.msg_flags & MSG_TRUNC) {
            resync();
            continue;
        }
        if (from.nl_pid != 0) {
            continue; // only the kernel speaks for the network
        }

        std::size_t offset = 0;
        const auto length = static_cast<std::size_t>(received);
        while (offset + sizeof(nlmsghdr) <= length) {
            nlmsghdr message;
            std::memcpy(&message, buffer.data() + offset, sizeof message);
            if (message.nlmsg_len < sizeof message || offset + message.nlmsg_len > length) {
                break;
            }
            handle(buffer.data() + offset, message.nlmsg_len);
            offset += align(message.nlmsg_len);
        }
    }
    report();
}

void NetworkMonitor::handle(const char* bytes, std::size_t size)
{
    nlmsghdr message;
    std::memcpy(&message, bytes, sizeof message);
    message.nlmsg_len = static_cast<quint32>(size);
    const char* body = bytes + NLMSG_HDRLEN;
    const std::size_t length = message.nlmsg_len > NLMSG_HDRLEN ? message.nlmsg_len - NLMSG_HDRLEN : 0;

    switch (message.nlmsg_type) {
    case NLMSG_DONE:
        if (message.nlmsg_seq == m_dumpSequence) {
            if (m_sync == Sync::links) {
                m_sync = Sync::addresses;
                requestDump(RTM_GETADDR);
            } else if (m_sync == Sync::addresses) {
                m_sync = Sync::routes;
                requestDump(RTM_GETROUTE);
            } else if (m_sync == Sync::routes) {
                m_sync = Sync::done;
            }
        }
        return;
    case NLMSG_ERROR: {
        nlmsgerr error{};
        if (length >= sizeof error) {
            std::memcpy(&error, body, sizeof error);
        }
        if (message.nlmsg_seq == m_dumpSequence && error.error != 0 && m_sync != Sync::done) {
            m_sync = Sync::none;
            QTimer::singleShot(kRetryMilliseconds, this, &NetworkMonitor::resync);
        }
        return;
    }
    case RTM_NEWLINK:
    case RTM_DELLINK: {
        if (length < sizeof(ifinfomsg)) {
            return;
        }
        ifinfomsg link;
        std::memcpy(&link, body, sizeof link);
        // Bridge-port announcements share the type; a "deleted" one means the port left its bridge.
        if (link.ifi_family == AF_BRIDGE) {
            return;
        }
        if (message.nlmsg_type == RTM_DELLINK) {
            m_links.erase(link.ifi_index);
            m_addresses.erase(link.ifi_index);
            forgetRoutesOf(link.ifi_index);
            return;
        }
        Link& known = m_links[link.ifi_index];
        known.flags = link.ifi_flags;
        if (!(link.ifi_flags & IFF_UP)) {
            // Taking a link down removes its routes, and IPv4's go without an announcement.
            forgetRoutesOf(link.ifi_index);
        }
        for (const Attribute& attribute : attributes(body, length, sizeof link)) {
            if (attribute.type == IFLA_IFNAME) {
                known.name = QString::fromUtf8(attribute.data, qstrnlen(attribute.data, attribute.length));
            }
        }
        return;
    }
    case RTM_NEWADDR:
    case RTM_DELADDR: {
        if (length < sizeof(ifaddrmsg)) {
            return;
        }
        ifaddrmsg address;
        std::memcpy(&address, body, sizeof address);
        quint32 flags = address.ifa_flags;
        QByteArray local;
        QByteArray peer;
        for (const Attribute& attribute : attributes(body, length, sizeof address)) {
            if (attribute.type == IFA_LOCAL) {
                local = QByteArray(attribute.data, static_cast<qsizetype>(attribute.length));
            } else if (attribute.type == IFA_ADDRESS) {
                peer = QByteArray(attribute.data, static_cast<qsizetype>(attribute.length));
            } else if (attribute.type == IFA_FLAGS && attribute.length >= sizeof flags) {
                std::memcpy(&flags, attribute.data, sizeof flags); // the full flags; the byte holds 8
            }
        }
        // IFA_LOCAL is the interface's own address; IFA_ADDRESS is the peer's on point-to-point
        // links and the same as IFA_LOCAL elsewhere (IPv6 sends only IFA_ADDRESS).
        const QByteArray key = QByteArray(1, char(address.ifa_family)) + char(address.ifa_prefixlen) +
                               (local.isEmpty() ? peer : local);
        const bool usable =
            address.ifa_scope == RT_SCOPE_UNIVERSE && !(flags & (IFA_F_TENTATIVE | IFA_F_DADFAILED));
        const int index = static_cast<int>(address.ifa_index);
        if (message.nlmsg_type == RTM_NEWADDR && usable) {
            m_addresses[index].insert(key);
        } else if (const auto found = m_addresses.find(index); found != m_addresses.end()) {
            found->second.erase(key);
            if (found->second.empty()) {
                m_addresses.erase(found);
            }
        }
        return;
    }
    case RTM_NEWROUTE:
    case RTM_DELROUTE:
        handleRoute(message.nlmsg_type, body, length);
        return;
    default:
        return;
    }
}

// Keeps the default routes (unicast, prefix length 0, IPv4 or IPv6, any table) and the interfaces
// each goes out of. A route is known by what tells it apart from the others of its table (metric,
// TOS, gateway and interface, or its next hops together), so its removal finds the one announced.
void NetworkMonitor::handleRoute(int type, const char* body, std::size_t length)
{
    if (length < sizeof(rtmsg)) {
        return;
    }
    rtmsg route;
    std::memcpy(&route, body, sizeof route);
    if ((route.rtm_family != AF_INET && route.rtm_family != AF_INET6) || route.rtm_dst_len != 0 ||
        route.rtm_type != RTN_UNICAST || (route.rtm_flags & RTM_F_CLONED)) {
        return;
    }
    quint32 table = route.rtm_table;
    quint32 priority = 0;
    qint32 outgoing = 0;
    QByteArray gateway;
    std::set<int> interfaces;
    bool multipath = false;
    for (const Attribute& attribute : attributes(body, length, sizeof route)) {
        if (attribute.type == RTA_TABLE && attribute.length >= sizeof table) {
            std::memcpy(&table, attribute.data, sizeof table); // the full number; the byte holds 255
        } else if (attribute.type == RTA_PRIORITY && attribute.length >= sizeof priority) {
            std::memcpy(&priority, attribute.data, sizeof priority);
        } else if (attribute.type == RTA_OIF && attribute.length >= sizeof outgoing) {
            std::memcpy(&outgoing, attribute.data, sizeof outgoing);
        } else if (attribute.type == RTA_GATEWAY) {
            gateway = QByteArray(attribute.data, static_cast<qsizetype>(attribute.length));
        } else if (attribute.type == RTA_MULTIPATH) {
            multipath = true;
            std::size_t offset = 0;
            while (offset + sizeof(rtnexthop) <= attribute.length) {
                rtnexthop hop;
                std::memcpy(&hop, attribute.data + offset, sizeof hop);
                if (hop.rtnh_len < sizeof hop || offset + hop.rtnh_len > attribute.length) {
                    break;
                }
                interfaces.insert(hop.rtnh_ifindex);
                offset += RTNH_ALIGN(hop.rtnh_len);
            }
        }
    }
    if (!multipath && outgoing > 0) {
        interfaces.insert(outgoing);
    }

    QByteArray key(1, char(route.rtm_family));
    key.append(reinterpret_cast<const char*>(&table), sizeof table);
    key.append(reinterpret_cast<const char*>(&priority), sizeof priority);
    key.append(char(route.rtm_tos));
    if (multipath) {
        key.append('m');
    } else {
        key.append(reinterpret_cast<const char*>(&outgoing), sizeof outgoing);
        key.append(gateway);
    }
    if (type == RTM_NEWROUTE && !interfaces.empty()) {
        m_defaultRoutes[key] = std::move(interfaces);
    } else {
        m_defaultRoutes.erase(key);
    }
}

void NetworkMonitor::forgetRoutesOf(int index)
{
    for (auto route = m_defaultRoutes.begin(); route != m_defaultRoutes.end();) {
        route->second.erase(index);
        route = route->second.empty() ? m_defaultRoutes.erase(route) : std::next(route);
    }
}

NetworkMonitor::Path NetworkMonitor::current() const
{
    std::set<int> routed;
    for (const auto& [key, interfaces] : m_defaultRoutes) {
        routed.insert(interfaces.begin(), interfaces.end());
    }
    Path path;
    for (const auto& [index, link] : m_links) {
        const bool running = (link.flags & IFF_UP) && (link.flags & IFF_RUNNING);
        if (running && !(link.flags & IFF_LOOPBACK) && m_addresses.count(index) && !link.name.isEmpty()) {
            path.interfaces.append(link.name);
            if (routed.count(index)) {
                path.routed.append(link.name);
            }
        }
    }
    std::sort(path.interfaces.begin(), path.interfaces.end());
    std::sort(path.routed.begin(), path.routed.end());
    path.online = !path.interfaces.isEmpty();
    return path;
}

void NetworkMonitor::report()
{
    if (m_sync != Sync::done) {
        return;
    }
    const Path path = current();
    if (m_reported == path) {
        return;
    }
    m_reported = path;
    emit pathChanged(path);
    std::pair<bool, QStringList> announced{path.online, path.routed};
    if (m_announced != announced) {
        m_announced = announced;
        emit networkChanged(path.online, path.routed);
    }
}
