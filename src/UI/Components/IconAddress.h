#pragma once

#include <QHostAddress>

// The addresses the icon store may send a request to: a name in a mail must not reach the user's own
// machine or network. Refused: unspecified, loopback, private (10/8, 172.16/12, 192.168/16), shared
// CGNAT (100.64/10), link-local, multicast, IPv6 unique-local, and the same inside IPv4-mapped IPv6.
namespace IconAddress {

bool isPublic(const QHostAddress& address);

} // namespace IconAddress
