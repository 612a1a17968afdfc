#pragma once

#include <qwindowdefs.h>

#include <initializer_list>

// The EWMH states (_NET_WM_STATE) a window of ours asks the window manager for as it maps the
// window. A manager reads them once, at the mapping, and takes them away when the window is
// withdrawn: they are added before every mapping. Qt adds the states it sets itself (above the
// others) to what the property holds as it maps. Without an X11 display nothing is done.
namespace X11WindowState {

// Adds the states, by name, that the window's _NET_WM_STATE does not hold yet.
void addBeforeMapping(WId window, std::initializer_list<const char*> states);

// A window that belongs to the tray icon, not one of its own: neither the desktop's task list nor
// its pager shows it.
void leaveOutOfTaskList(WId window);

} // namespace X11WindowState
