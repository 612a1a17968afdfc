// GIO first: its headers use the word `signals`, which Qt's headers turn into a macro.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "Desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QWidget>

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

} // namespace

std::optional<Desktop::Application> Desktop::defaultApplication(const QString& scheme)
{
    return describe(g_app_info_get_default_for_uri_scheme(scheme.toUtf8().constData()));
}

std::optional<Desktop::Application> Desktop::application(const QString& desktopId)
{
    GDesktopAppInfo* info = g_desktop_app_info_new(desktopId.toUtf8().constData());
    return describe(info ? G_APP_INFO(info) : nullptr);
}

bool Desktop::hasDefaultApplication(const QString& scheme) const
{
    return defaultApplication(scheme).has_value();
}
