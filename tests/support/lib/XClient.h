#pragma once

// A second X client for the desktop tests: presses keys through XTest on its own connection, sets
// the lock keys, and grabs keys the way another application would. Include it last: the X11
// headers define macros (None, Bool, KeyPress...) that clash with names in Qt and GoogleTest.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <initializer_list>
#include <vector>

class XClient {
public:
    XClient() : m_display(XOpenDisplay(nullptr)), m_xcb(xcb_connect(nullptr, nullptr)) {}

    ~XClient()
    {
        if (m_display) {
            for (KeySym key : m_held) {
                XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), False, CurrentTime);
            }
            // Xvfb runs with -noreset: a Caps Lock left on would leak into the next test.
            setLocks(false, false);
            XCloseDisplay(m_display);
        }
        xcb_disconnect(m_xcb);
    }

    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool ok() const { return m_display != nullptr && !xcb_connection_has_error(m_xcb); }

    void down(KeySym key)
    {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), True, CurrentTime);
        XSync(m_display, False);
        m_held.push_back(key);
    }

    void up(KeySym key)
    {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), False, CurrentTime);
        XSync(m_display, False);
        std::erase(m_held, key);
    }

    // Presses the keys in order and releases them in reverse order.
    void chord(std::initializer_list<KeySym> keys)
    {
        for (KeySym key : keys) {
            down(key);
        }
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
            up(*it);
        }
    }

    // Types plain text key by key, with Shift for the characters the keyboard has on its second
    // level ("@" on a US keyboard): letters, digits and the punctuation of addresses.
    void type(const char* text)
    {
        for (const char* c = text; *c != '\0'; ++c) {
            KeySym key = NoSymbol;
            switch (*c) {
            case '@':
                key = XK_at;
                break;
            case '.':
                key = XK_period;
                break;
            case '-':
                key = XK_minus;
                break;
            default: {
                const char name[2] = {*c, '\0'};
                key = XStringToKeysym(name);
            }
            }
            const KeyCode code = XKeysymToKeycode(m_display, key);
            if (XkbKeycodeToKeysym(m_display, code, 0, 0) == key) {
                chord({key});
            } else {
                chord({XK_Shift_L, key});
            }
        }
    }

    // Moves the pointer to the root position and clicks a button (1: the first, 3: the menu
    // button), as a user would.
    // Moves the pointer there, as a hovering user does.
    void move(int x, int y)
    {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XSync(m_display, False);
    }

    void click(int x, int y, unsigned button = 1)
    {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(m_display, button, True, CurrentTime);
        XTestFakeButtonEvent(m_display, button, False, CurrentTime);
        XSync(m_display, False);
    }

    void setLocks(bool capsLock, bool numLock)
    {
        const unsigned num = XkbKeysymToModifiers(m_display, XK_Num_Lock);
        const unsigned mask = LockMask | num;
        XkbLockModifiers(m_display, XkbUseCoreKbd, mask, (capsLock ? LockMask : 0) | (numLock ? num : 0));
        XSync(m_display, False);
    }

    // Grabs the key with exactly these modifiers on the root window, as another application would;
    // false when someone else holds it.
    bool grab(KeySym key, unsigned modifiers) { return grabCode(keycode(key), modifiers); }

    // The key that carries `key` in the keyboard map as it was when this client connected.
    xcb_keycode_t keycode(KeySym key) const { return XKeysymToKeycode(m_display, key); }

    bool grabCode(xcb_keycode_t code, unsigned modifiers)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data->root;
        auto cookie = xcb_grab_key_checked(m_xcb, 1, root, static_cast<uint16_t>(modifiers), code,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(m_xcb, cookie)) {
            std::free(error);
            return false;
        }
        return true;
    }

    void ungrab(KeySym key, unsigned modifiers) { ungrabCode(keycode(key), modifiers); }

    void ungrabCode(xcb_keycode_t code, unsigned modifiers)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data->root;
        // A round trip, not a flush: the server must have released the key before the caller's
        // next request on another connection (a grab by the code under test) can rely on it.
        if (xcb_generic_error_t* error = xcb_request_check(
                m_xcb, xcb_ungrab_key_checked(m_xcb, code, root, static_cast<uint16_t>(modifiers)))) {
            std::free(error);
        }
    }

    unsigned numLockMask() const { return XkbKeysymToModifiers(m_display, XK_Num_Lock); }

private:
    Display* m_display;
    xcb_connection_t* m_xcb;
    std::vector<KeySym> m_held;
};
