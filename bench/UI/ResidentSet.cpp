/*
 * Reads this process's memory figures from /proc and reports them. kB and pssKB each scan one file
 * for a single field. table walks every mapping in smaps and sums Rss and Pss both per path and
 * per coarse group, and reportLater prints these from a timer and then quits. readProc and fieldKB
 * are the shared parsing helpers. A file that cannot be opened yields empty text, so each reader
 * falls back to 0 or an empty table. reportLater needs a QCoreApplication to exist already, and
 * its report only fires once that application's event loop runs.
 */
#include "ResidentSet.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QList>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace ResidentSet {

namespace {

// Returns an empty array when the file cannot be opened; that splits into one empty line, which
// matches no field, so the callers return 0.
QByteArray readProc(const char* name)
{
    QFile file(QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// Takes the text after the first colon and parses its first space-separated word. A word that is
// not a number parses as 0, so an odd line adds nothing rather than failing.
qint64 fieldKB(const QByteArray& line)
{
    // "Rss:                 123 kB"
    return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
}

// The order of the tests matters: "[heap]" is caught before the generic bracket case, "libicudata"
// before "libicu", and ".so" only after the named libraries. Anything left is named by its last
// path part, e.g. "/usr/share/x/a.cache" gives "files: a.cache".
QString groupOf(const QString& path)
{
    if (path.isEmpty()) {
        return QStringLiteral("anonymous (malloc arenas, thread stacks, caches)");
    }
    if (path == QLatin1String("[heap]")) {
        return QStringLiteral("heap");
    }
    if (path.startsWith(u'[')) {
        return QStringLiteral("kernel ") + path;
    }
    if (path.startsWith(QLatin1String("/SYSV")) || path.startsWith(QLatin1String("/dev/shm")) ||
        path.startsWith(QLatin1String("/memfd:"))) {
        return QStringLiteral("shared memory (X backing stores)");
    }
    if (path.contains(QLatin1String("libicudata"))) {
        return QStringLiteral("ICU data");
    }
    if (path.contains(QLatin1String("/fonts/")) || path.contains(QLatin1String("fontconfig"))) {
        return QStringLiteral("fonts and font caches");
    }
    if (path.contains(QLatin1String("libQt6"))) {
        return QStringLiteral("Qt libraries");
    }
    if (path.contains(QLatin1String("libcrypto")) || path.contains(QLatin1String("libssl"))) {
        return QStringLiteral("OpenSSL");
    }
    if (path.contains(QLatin1String("libicu"))) {
        return QStringLiteral("ICU libraries");
    }
    if (path.contains(QLatin1String("/locale/")) || path.contains(QLatin1String("gconv"))) {
        return QStringLiteral("locale data");
    }
    if (path.contains(QLatin1String(".so"))) {
        return QStringLiteral("other shared libraries");
    }
    return QStringLiteral("files: ") + path.section(u'/', -1);
}

// Kilobytes summed from the Rss and Pss lines of every mapping that falls under one key.
struct Usage {
    qint64 rss = 0;
    qint64 pss = 0;
};

// Takes the rows by value, so sorting by Rss, largest first, leaves the caller's list alone. Width
// 8 applies to both numbers, so they right-align under the 8-character header columns.
QString lines(QList<std::pair<QString, Usage>> rows, qsizetype most)
{
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.second.rss > b.second.rss; });
    QString out;
    QTextStream stream(&out);
    // std::min lets `most` exceed the row count: table passes the full size for the groups and 20
    // for the mappings.
    for (qsizetype i = 0; i < std::min(most, rows.size()); ++i) {
        stream << qSetFieldWidth(8) << rows[i].second.rss << rows[i].second.pss << qSetFieldWidth(0) << "  "
               << rows[i].first << "\n";
    }
    return out;
}

} // namespace

qint64 kB()
{
    for (const QByteArray& line : readProc("/proc/self/status").split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return fieldKB(line);
        }
    }
    return 0;
}

qint64 pssKB()
{
    for (const QByteArray& line : readProc("/proc/self/smaps_rollup").split('\n')) {
        if (line.startsWith("Pss:")) {
            return fieldKB(line);
        }
    }
    return 0;
}

// `current` carries the path of the latest mapping header to the Rss and Pss lines that follow it.
// All mappings of one file, such as its code and data segments, add into the same entry.
QString table()
{
    QHash<QString, Usage> groups;
    QHash<QString, Usage> mappings;
    QString current;
    for (const QByteArray& line : readProc("/proc/self/smaps").split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        // A mapping's header: "start-end perms offset dev inode [path]".
        if (words.size() >= 5 && words[0].contains('-') && !words[0].endsWith(':')) {
            // The path is cut from the raw line at the sixth word, so spaces inside it survive
            // simplified(). A header with only five words is an anonymous mapping, and its path
            // stays empty.
            current = words.size() > 5 ? QString::fromLocal8Bit(line.mid(line.indexOf(words[5]))).trimmed()
                                       : QString();
            continue;
        }
        const bool rss = line.startsWith("Rss:");
        const bool pss = line.startsWith("Pss:");
        if (!rss && !pss) {
            continue;
        }
        const qint64 value = fieldKB(line);
        Usage& group = groups[groupOf(current)];
        // Empty paths are stored as "[anonymous]" here, while groupOf names the same mappings
        // after their contents.
        Usage& mapping = mappings[current.isEmpty() ? QStringLiteral("[anonymous]") : current];
        (rss ? group.rss : group.pss) += value;
        (rss ? mapping.rss : mapping.pss) += value;
    }
    QList<std::pair<QString, Usage>> groupRows;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        groupRows.append({it.key(), it.value()});
    }
    QList<std::pair<QString, Usage>> mappingRows;
    for (auto it = mappings.cbegin(); it != mappings.cend(); ++it) {
        mappingRows.append({it.key(), it.value()});
    }
    return QStringLiteral("  rss_kb  pss_kb  group\n") + lines(groupRows, groupRows.size()) +
           QStringLiteral("  rss_kb  pss_kb  largest mappings\n") + lines(mappingRows, 20);
}

// --smaps is read now; the lambda captures only that flag. The timer is parented to the
// application instance, and quit() ends the event loop the caller must already have entered, as
// TextTray does after calling this.
void reportLater(int afterMs)
{
    const bool smaps = QCoreApplication::arguments().contains(QStringLiteral("--smaps"));
    QTimer::singleShot(afterMs, QCoreApplication::instance(), [smaps] {
        QTextStream(stdout) << kB() << " " << pssKB() << "\n";
        if (smaps) {
            QTextStream(stderr) << table();
        }
        QCoreApplication::quit();
    });
}

} // namespace ResidentSet
