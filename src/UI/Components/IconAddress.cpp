#include "IconAddress.h"

#include <array>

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
        {0xC0000000, 24}, // 192.0.0/24, protocol assignments
        {0xC0A80000, 16}, // 192.168/16
        {0xC6120000, 15}, // 198.18/15, benchmarking
        {0xE0000000, 4},  // 224/4, multicast
        {0xF0000000, 4},  // 240/4, reserved, and 255.255.255.255 with it
    };
    for (const auto& net : refused) {
        if (inNetwork(a, net.network, net.prefix)) {
            return false;
        }
    }
    return true;
}

using Bytes = std::array<quint8, 16>;

quint32 ipv4At(const Bytes& v6, int at)
{
    return quint32(v6[at]) << 24 | quint32(v6[at + 1]) << 16 | quint32(v6[at + 2]) << 8 | v6[at + 3];
}

bool startsWith(const Bytes& v6, std::initializer_list<quint8> prefix)
{
    int i = 0;
    for (const quint8 byte : prefix) {
        if (v6[i++] != byte) {
            return false;
        }
    }
    return true;
}

bool isPublicIPv6(const Bytes& v6)
{
    bool zero96 = true; // the first 96 bits
    for (int i = 0; i < 12; ++i) {
        zero96 = zero96 && v6[i] == 0;
    }
    // Forms that carry an IPv4 address, which is then what the request reaches: IPv4-compatible
    // (::a.b.c.d, which also covers :: and ::1), IPv4-mapped (::ffff:a.b.c.d), IPv4-translated
    // (::ffff:0:a.b.c.d), the well-known NAT64 prefix (64:ff9b::/96) and 6to4 (2002:AABB:CCDD::/48).
    if (zero96) {
        return isPublicIPv4(ipv4At(v6, 12));
    }
    if (startsWith(v6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff}) ||
        startsWith(v6, {0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0}) ||
        startsWith(v6, {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0})) {
        return isPublicIPv4(ipv4At(v6, 12));
    }
    if (startsWith(v6, {0x20, 0x02})) {
        return isPublicIPv4(ipv4At(v6, 2));
    }
    if (startsWith(v6, {0x00, 0x64, 0xff, 0x9b, 0x00, 0x01})) { // 64:ff9b:1::/48, NAT64 for local use
        return false;
    }
    if (startsWith(v6, {0x20, 0x01, 0x00, 0x00})) { // 2001::/32, Teredo: the peer is not the address
        return false;
    }
    if ((v6[0] & 0xfe) == 0xfc) { // fc00::/7, unique-local
        return false;
    }
    if (v6[0] == 0xfe && (v6[1] & 0xc0) == 0x80) { // fe80::/10, link-local
        return false;
    }
    if (v6[0] == 0xfe && (v6[1] & 0xc0) == 0xc0) { // fec0::/10, the former site-local
        return false;
    }
    if (v6[0] == 0xff) { // ff00::/8, multicast
        return false;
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
    const Q_IPV6ADDR raw = address.toIPv6Address();
    Bytes v6;
    for (int i = 0; i < 16; ++i) {
        v6[i] = raw[i];
    }
    return isPublicIPv6(v6);
}

} // namespace IconAddress
