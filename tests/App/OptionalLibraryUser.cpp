// The features that open an optional library at first use, each run once in a process of its own so
// that the test can hide the library from it (LD_LIBRARY_PATH is read only when a process starts):
//   psl DOMAIN...  prints "DOMAIN: ASCII" for each loadable icon domain, "DOMAIN: -" for the others
//   sound          plays the arrival sound twice, then prints which libcanberra the process has
//                  mapped ("system", "none") and whether the second play answered "no driver"
// Exits 0 unless the arguments are wrong.

#include "System/Sound.h"
#include "UI/Components/IconDomain.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <canberra.h>

namespace {

QString mappedCanberra()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        return QStringLiteral("unreadable");
    }
    for (const QByteArray& line : maps.readAll().split('\n')) {
        if (line.contains("/libcanberra.so")) {
            const QByteArray path = line.mid(line.indexOf('/'));
            return path.startsWith("/usr/lib/") || path.startsWith("/lib/") ? QStringLiteral("system")
                                                                            : QString::fromLocal8Bit(path);
        }
    }
    return QStringLiteral("none");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    QTextStream out(stdout);
    if (arguments.value(0) == QLatin1String("psl")) {
        for (const QString& domain : arguments.mid(1)) {
            out << domain << ": " << IconDomain::loadable(domain).value_or(QStringLiteral("-")) << "\n";
        }
        return 0;
    }
    if (arguments.value(0) == QLatin1String("sound")) {
        Sound arrival;
        arrival.play();
        arrival.play();
        out << "mapped: " << mappedCanberra() << "\n"
            << "no driver: " << (arrival.lastResult() == CA_ERROR_NODRIVER ? "yes" : "no") << "\n";
        return 0;
    }
    return 2;
}
