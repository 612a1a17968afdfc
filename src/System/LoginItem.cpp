#include "LoginItem.h"
#include "RegularFile.h"

#include "Values/Defaults.h"
#include "Values/Prefs.h"
#include "Values/WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Far larger than the entry this program writes.
constexpr qsizetype kEntryBytes = 64 * 1024;

// The string escapes of a key file's value: a backslash doubled, line breaks and tabs written as
// \n \r \t.
QString escaped(const QString& value)
{
    QString result;
    result.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            result += QStringLiteral("\\\\");
            break;
        case '\n':
            result += QStringLiteral("\\n");
            break;
        case '\r':
            result += QStringLiteral("\\r");
            break;
        case '\t':
            result += QStringLiteral("\\t");
            break;
        default:
            result += c;
        }
    }
    return result;
}

// One argument of an Exec key. The Desktop Entry rules apply in two layers: the argument is quoted
// (inside double quotes, the characters " ` $ \ take a backslash), a literal % is doubled so it is
// not read as a field code, and then the whole value gets the string escapes of the key file.
QString execArgument(const QString& argument)
{
    QString quoted;
    quoted.reserve(argument.size() + 2);
    quoted += u'"';
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            quoted += u'\\';
        }
        quoted += c;
        if (c == u'%') {
            quoted += u'%';
        }
    }
    quoted += u'"';
    return escaped(quoted);
}

} // namespace

namespace LoginItem {

QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/varnolet.desktop");
}

QString desktopEntry(const QString& executable)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Varnolet\n"
                          "Comment=Catches verification codes and sign-in links as they arrive\n"
                          "Exec=%1\n"
                          "TryExec=%2\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(executable), escaped(executable));
}

bool isEnabled()
{
    // Read on the main thread from a folder every program of the user writes to.
    const std::optional<QByteArray> bytes = RegularFile::open(entryPath()).read(kEntryBytes);
    if (!bytes) {
        return false;
    }
    bool inMainGroup = false;
    for (const QByteArray& raw : bytes->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup) {
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if ((key == QLatin1String("Hidden") && value == QLatin1String("true")) ||
            (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))) {
            return false;
        }
    }
    return true;
}

bool registerItem(const QString& executable)
{
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    // Whole or not at all: a cut entry would start nothing, or start the program without its quoting.
    return !WholeFile::write(path, desktopEntry(executable).toUtf8());
}

bool unregisterItem()
{
    return QFile::remove(entryPath());
}

QString installedExecutable()
{
    if (!QCoreApplication::instance()) {
        return {};
    }
    const QString executable = QCoreApplication::applicationFilePath();
    const QString buildTree = QDir(QStringLiteral(VARNOLET_BUILD_DIR)).canonicalPath();
    const QString location = QFileInfo(executable).canonicalFilePath();
    if (executable.isEmpty() || (!buildTree.isEmpty() && location.startsWith(buildTree + u'/'))) {
        return {};
    }
    return executable;
}

void sync(bool userChanged)
{
    sync(userChanged, Defaults::standard(), installedExecutable());
}

void sync(bool userChanged, Defaults& store, const QString& executable)
{
    if (executable.isEmpty()) {
        return;
    }
    if (store.boolValue(Prefs::Key::launchAtLogin)) {
        if (!userChanged && store.boolValue(Prefs::Key::loginItemRegistered)) {
            return;
        }
        if (!isEnabled()) {
            registerItem(executable);
        }
        store.set(Prefs::Key::loginItemRegistered, true);
    } else if (userChanged && isEnabled()) {
        unregisterItem();
    }
}

} // namespace LoginItem
