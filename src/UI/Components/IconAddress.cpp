#include "IconAddress.h"

namespace IconAddress {

namespace {

bool inNetwork(quint32 address, quint32 network, int prefix)
{
    const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
    return (address & mask) == (network & mask);
}

bool isPublicIPv4(quint32 a)
{
    static constexpr struct {
        quint32 network;
        int prefix;
    } refused[] = {
        {0x00000000, 8},  // 0.0.0.0/8, "this network" and the unspecified address
        {0x0A000000, 8},  // 10/8
        {0x64400000, 10}, // 100.64/10, carrier-grade NAT
        {0x7F000000, 8},  // 127/8
        {0xA9FE0000, 16}, // 169.254/16
        {0xAC100000, 12}, // 172.16/12
        {0xC0A80000, 16}, // 192.168/16
        {0xE0000000, 4},  // 224/4, multicast
    };
    for (const auto& net : refused) {
        if (inNetwork(a, net.network, net.prefix)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool isPublic(const QHostAddress& address)
{
    if (address.isNull()) {
        return false;
    }
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        return isPublicIPv4(address.toIPv4Address());
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol) {
        return false;
    }
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    bool zeroPrefix = true; // the first 80 bits
    for (int i = 0; i < 10; ++i) {
        zeroPrefix = zeroPrefix && v6[i] == 0;
    }
    if (zeroPrefix && v6[10] == 0xff && v6[11] == 0xff) { // ::ffff:a.b.c.d
        return isPublicIPv4(quint32(v6[12]) << 24 | quint32(v6[13]) << 16 | quint32(v6[14]) << 8 | v6[15]);
    }
    if (zeroPrefix && v6[10] == 0 && v6[11] == 0 && v6[12] == 0 && v6[13] == 0 && v6[14] == 0 &&
        (v6[15] == 0 || v6[15] == 1)) { // :: and ::1
        return false;
    }
    if ((v6[0] & 0xfe) == 0xfc) { // fc00::/7, unique-local
        return false;
    }
    if (v6[0] == 0xfe && (v6[1] & 0xc0) == 0x80) { // fe80::/10, link-local
        return false;
    }
    if (v6[0] == 0xff) { // ff00::/8, multicast
        return false;
    }
    return true;
}

} // namespace IconAddress
