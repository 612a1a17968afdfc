#pragma once

#include <xcb/xcb.h>

// An atom of the X server by its name, made when the server has none of that name yet;
// XCB_ATOM_NONE when the server does not answer. A round trip: look names up once.
namespace X11Atom {

xcb_atom_t intern(xcb_connection_t* connection, const char* name);

} // namespace X11Atom
