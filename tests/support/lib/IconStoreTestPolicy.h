#pragma once

// The only way to point the icon store somewhere other than the real web, and it exists only in the
// tests: names resolve from a table, URLs without a port go to the test server's port, a TestCA is
// trusted, the test server's own loopback address is let through the address check, and every time
// limit can be shrunk.
//
//   IconStore::Network network = IconStoreTestPolicy::make(
//       {{"shop.test", {QHostAddress::LocalHost}}}, server.port(), {ca.certificate()},
//       {QHostAddress::LocalHost}, 0.05);
//
// Header-only and linked into no library of the application, so the shipped program has no way to
// send an icon request to a private address.

#include "UI/Components/IconStore.h"

class IconStoreTestPolicy {
public:
    static IconStore::Network make(QHash<QString, QList<QHostAddress>> hosts, quint16 port,
                                   QList<QSslCertificate> caCertificates, QList<QHostAddress> allowed = {},
                                   double timeScale = 1.0)
    {
        IconStore::Network network;
        network.m_hosts = std::move(hosts);
        network.m_port = port;
        network.m_caCertificates = std::move(caCertificates);
        network.m_allowed = std::move(allowed);
        network.m_timeScale = timeScale;
        return network;
    }
};
