// GIO first: its headers use the word `signals`, which Qt's headers turn into a macro.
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
