// GIO first: its headers use the word `signals`, which Qt's headers turn into a macro.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "Desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileSystemWatcher>
#include <QHash>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <utility>

bool Desktop::openURL(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

bool Desktop::openMailApp()
{
    GAppInfo* app = g_app_info_get_default_for_uri_scheme("mailto");
    if (!app) {
        return false;
    }
    GError* error = nullptr;
    // No URI: the application starts (or comes forward) without a new message.
    const bool launched = g_app_info_launch(app, nullptr, nullptr, &error);
    if (error) {
        g_error_free(error);
    }
    g_object_unref(app);
    return launched;
}

void Desktop::hideApplication()
{
    // Only the floating windows (the popover, the banner): the desktop has no way back to a hidden
    // application, so a hidden recovery or settings window would be lost to the user.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowType() == Qt::Tool) {
            window->hide();
        }
    }
}

bool Desktop::isActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

namespace {

// Takes the reference it is given.
std::optional<Desktop::Application> describe(GAppInfo* app)
{
    if (!app) {
        return std::nullopt;
    }
    Desktop::Application result;
    result.id = QString::fromUtf8(g_app_info_get_id(app));
    if (GIcon* icon = g_app_info_get_icon(app)) { // owned by the application info
        if (G_IS_FILE_ICON(icon)) {
            if (char* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)))) {
                result.icon = QString::fromUtf8(path);
                g_free(path);
            }
        } else if (G_IS_THEMED_ICON(icon)) {
            const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
            if (names && names[0]) {
                result.icon = QString::fromUtf8(names[0]);
            }
        }
    }
    g_object_unref(app);
    return result;
}

// GIO's answers, kept until the desktop's choices may have changed: the tiles ask on every paint,
// and each question makes GIO walk its index of desktop entries. Watched: the folders that hold
// mimeapps.list (the user's and the system's configuration, and the applications folders, where
// installing an application also changes mimeinfo.cache) and the lists themselves; a change
// empties the cache a moment later, once GIO has read the new files too.
class Answers {
public:
    Answers()
    {
        m_folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
        for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
            m_folders << data + QStringLiteral("/applications");
        }
        watch();
        m_settle.setSingleShot(true);
        m_settle.setInterval(1000);
        const auto changed = [this] {
            m_settle.start();
        };
        QObject::connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle, changed);
        QObject::connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_settle, changed);
        QObject::connect(&m_settle, &QTimer::timeout, &m_settle, [this] {
            m_schemes.clear();
            m_ids.clear();
            watch(); // a file written anew (saved by rename) is a file the watcher no longer knows
        });
    }

    std::optional<Desktop::Application> byScheme(const QString& scheme)
    {
        const auto known = m_schemes.constFind(scheme);
        if (known != m_schemes.constEnd()) {
            return *known;
        }
        const std::optional<Desktop::Application> found =
            describe(g_app_info_get_default_for_uri_scheme(scheme.toUtf8().constData()));
        m_schemes.insert(scheme, found);
        return found;
    }

    std::optional<Desktop::Application> byId(const QString& desktopId)
    {
        const auto known = m_ids.constFind(desktopId);
        if (known != m_ids.constEnd()) {
            return *known;
        }
        GDesktopAppInfo* info = g_desktop_app_info_new(desktopId.toUtf8().constData());
        const std::optional<Desktop::Application> found = describe(info ? G_APP_INFO(info) : nullptr);
        m_ids.insert(desktopId, found);
        return found;
    }

private:
    // The folders (for files coming and going) and the lists in them (for their contents).
    void watch()
    {
        QStringList paths;
        for (const QString& folder : std::as_const(m_folders)) {
            const QDir dir(folder);
            if (!dir.exists()) {
                continue;
            }
            paths << folder;
            // Matched by hand: a name filter makes Qt compile a regular expression, whose engine
            // and its compiler then stay resident for the whole run.
            for (const QString& name : dir.entryList(QDir::Files)) {
                if (name.endsWith(QLatin1String("mimeapps.list"))) {
                    paths << dir.filePath(name);
                }
            }
        }
        const QStringList known = m_watcher.files() + m_watcher.directories();
        for (const QString& path : std::as_const(paths)) {
            if (!known.contains(path)) {
                m_watcher.addPath(path);
            }
        }
    }

    QStringList m_folders;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QHash<QString, std::optional<Desktop::Application>> m_schemes;
    QHash<QString, std::optional<Desktop::Application>> m_ids;
};

Answers& answers()
{
    static Answers* kept = new Answers; // for the process: its watcher outlives every caller
    return *kept;
}

} // namespace

std::optional<Desktop::Application> Desktop::defaultApplication(const QString& scheme)
{
    return answers().byScheme(scheme);
}

std::optional<Desktop::Application> Desktop::application(const QString& desktopId)
{
    return answers().byId(desktopId);
}

bool Desktop::hasDefaultApplication(const QString& scheme) const
{
    return defaultApplication(scheme).has_value();
}
