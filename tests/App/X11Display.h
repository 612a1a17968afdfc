#pragma once

// What the tests of the real binary read of the test display: windows, their class, title, place
// and the process that made them.

#include <QByteArray>
#include <QPoint>
#include <QString>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

class X11Display {
public:
    X11Display() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~X11Display() { xcb_disconnect(m_connection); }
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    bool ok() const { return !xcb_connection_has_error(m_connection); }

    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root; }

    std::vector<xcb_window_t> children(xcb_window_t window) const
    {
        std::vector<xcb_window_t> result;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        if (tree) {
            const xcb_window_t* list = xcb_query_tree_children(tree);
            result.assign(list, list + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
        return result;
    }

    // The window and everything below it.
    std::vector<xcb_window_t> subtree(xcb_window_t window) const
    {
        std::vector<xcb_window_t> result{window};
        for (std::size_t i = 0; i < result.size(); ++i) {
            for (xcb_window_t child : children(result[i])) {
                result.push_back(child);
            }
        }
        return result;
    }

    // WM_CLASS: instance and class name joined by a blank.
    QString windowClass(xcb_window_t window) const
    {
        QByteArray bytes = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        if (bytes.endsWith('\0')) {
            bytes.chop(1);
        }
        return QString::fromLatin1(bytes.replace('\0', ' '));
    }

    std::optional<quint32> pid(xcb_window_t window) const
    {
        const QByteArray bytes = property(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
        if (bytes.size() != 4) {
            return std::nullopt;
        }
        quint32 value = 0;
        std::memcpy(&value, bytes.constData(), 4);
        return value;
    }

    // trayer's panel, a top-level window of class "panel trayer".
    std::optional<xcb_window_t> trayPanel() const
    {
        for (xcb_window_t window : children(root())) {
            if (windowClass(window) == "panel trayer") {
                return window;
            }
        }
        return std::nullopt;
    }

    // A window of the application with this process id that trayer took into its panel: the tray
    // icon.
    std::optional<xcb_window_t> trayIcon(quint32 processId) const
    {
        const std::optional<xcb_window_t> host = trayPanel();
        if (!host) {
            return std::nullopt;
        }
        for (xcb_window_t window : subtree(*host)) {
            if (windowClass(window) == "varnolet varnolet" && pid(window) == std::optional<quint32>(processId)) {
                return window;
            }
        }
        return std::nullopt;
    }

    // The title a window manager shows: _NET_WM_NAME, else WM_NAME (Qt writes the two apart, and
    // adds the application's display name only to the first).
    QString title(xcb_window_t window) const
    {
        const QByteArray title = property(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
        return QString::fromUtf8(title.isEmpty() ? property(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY)
                                                 : title);
    }

    // The window's centre in root coordinates.
    QPoint centre(xcb_window_t window) const
    {
        QPoint result;
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, root(), 0, 0), nullptr);
        if (geometry && origin) {
            result = QPoint(origin->dst_x + geometry->width / 2, origin->dst_y + geometry->height / 2);
        }
        std::free(geometry);
        std::free(origin);
        return result;
    }

    bool viewable(xcb_window_t window) const
    {
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return result;
    }

    // Override-redirect: a menu or another popup, which no window manager manages.
    bool overrideRedirect(xcb_window_t window) const
    {
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool result = reply && reply->override_redirect;
        std::free(reply);
        return result;
    }

    // A top-level window of the process with this title, mapped and viewable. Popups are left out:
    // Qt titles an untitled menu with the application's name, and the tray menu stays mapped for a
    // moment after the entry that opens a window of that name.
    std::optional<xcb_window_t> shownWindow(quint32 processId, const QString& windowTitle) const
    {
        for (xcb_window_t window : children(root())) {
            if (pid(window) == std::optional<quint32>(processId) && title(window) == windowTitle &&
                viewable(window) && !overrideRedirect(window)) {
                return window;
            }
        }
        return std::nullopt;
    }

    // The window that has the input focus.
    xcb_window_t focus() const
    {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        const xcb_window_t window = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
        std::free(reply);
        return window;
    }

private:
    xcb_atom_t atom(const char* name) const
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 1, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, name, type, 0, 256), nullptr);
        QByteArray result;
        if (reply) {
            result = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                                xcb_get_property_value_length(reply));
            std::free(reply);
        }
        return result;
    }

    xcb_connection_t* m_connection;
};
