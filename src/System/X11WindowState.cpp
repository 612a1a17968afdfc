#include "System/X11WindowState.h"

#include "System/X11Atom.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace X11WindowState {

void addBeforeMapping(WId window, std::initializer_list<const char*> states)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        return;
    }
    const auto id = xcb_window_t(window);
    const xcb_atom_t property = X11Atom::intern(connection, "_NET_WM_STATE");
    std::vector<xcb_atom_t> held;
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, id, property, XCB_ATOM_ATOM, 0, 64), nullptr)) {
        if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            held.assign(atoms, atoms + xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t)));
        }
        std::free(reply);
    }
    std::vector<xcb_atom_t> added;
    for (const char* name : states) {
        const xcb_atom_t state = X11Atom::intern(connection, name);
        if (state != XCB_ATOM_NONE && std::find(held.begin(), held.end(), state) == held.end()) {
            added.push_back(state);
        }
    }
    if (!added.empty()) {
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, property, XCB_ATOM_ATOM, 32,
                            quint32(added.size()), added.data());
        xcb_flush(connection);
    }
}

void leaveOutOfTaskList(WId window)
{
    addBeforeMapping(window, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
}

} // namespace X11WindowState
