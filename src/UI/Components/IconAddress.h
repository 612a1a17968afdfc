#pragma once

#include <QHostAddress>

// The addresses the icon store may send a request to: a name in a mail must not reach the user's own
// machine or network. Refused: unspecified, loopback, private (10/8, 172.16/12, 192.168/16), shared
// CGNAT (100.64/10), link-local, multicast, reserved and special-purpose IPv4 blocks, IPv6
// unique-local and site-local, Teredo and local-use NAT64; an IPv4 address carried inside IPv6
// (mapped, compatible, translated, NAT64, 6to4) is judged as that IPv4 address.
namespace IconAddress {

bool isPublic(const QHostAddress& address);

} // namespace IconAddress
