#include "Hotkeys.h"

#include "Values/Defaults.h"
#include "Values/Prefs.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/XKB.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr quint16 hotkeyModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4; // 0x4c
constexpr quint16 modifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL |
                                 XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 |
                                 XCB_MOD_MASK_5;

struct X11 {
    Display* display = nullptr;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
};

X11 qtX11()
{
    auto* app = qGuiApp;
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display() || !x11->connection()) {
        return {};
    }
    return {x11->display(), x11->connection(), static_cast<xcb_window_t>(DefaultRootWindow(x11->display()))};
}

// The modifier bit that Num Lock sets in this keyboard map (Mod2 on almost every one).
// `numLock` is the key code of Num Lock (0: none).
quint16 numLockMask(Display* display, quint8 numLock)
{
    quint16 mask = XCB_MOD_MASK_2;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map || numLock == 0) {
        if (map) {
            XFreeModifiermap(map);
        }
        return mask;
    }
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (map->modifiermap[modifier * map->max_keypermod + k] == numLock) {
                mask = static_cast<quint16>(1u << modifier);
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

// The key code that carries `keysym`, as the server's keyboard map says now: Xlib's own look-up
// answers from a copy it refreshes only from events it reads itself, and Qt reads them instead.
// Searched column by column, as XKeysymToKeycode does, so the unshifted key wins. 0: none.
quint8 keycodeFor(xcb_connection_t* connection, xcb_keysym_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, quint8(count)), nullptr);
    if (!reply) {
        return 0;
    }
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    const int length = xcb_get_keyboard_mapping_keysyms_length(reply);
    quint8 found = 0;
    for (int column = 0; column < perCode && !found; ++column) {
        for (int code = 0; code < count && !found; ++code) {
            const int at = code * perCode + column;
            if (at < length && syms[at] == keysym) {
                found = quint8(first + code);
            }
        }
    }
    std::free(reply);
    return found;
}

quint8 xkbFirstEvent(xcb_connection_t* connection)
{
    static const char name[] = "XKEYBOARD";
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
        connection, xcb_query_extension(connection, quint16(std::strlen(name)), name), nullptr);
    const quint8 first = reply && reply->present ? reply->first_event : 0;
    std::free(reply);
    return first;
}

} // namespace

const std::array<Hotkeys::Row, 2>& Hotkeys::all()
{
    static const std::array<Row, 2> rows{{
        {XK_c, QStringLiteral("Ctrl+Alt+Super+C"), QStringLiteral("Copy Latest Code")},
        {XK_f, QStringLiteral("Ctrl+Alt+Super+F"), QStringLiteral("Search Codes")},
    }};
    return rows;
}

Hotkeys::Hotkeys(Defaults& defaults, Action copyLatest, Action searchCodes, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_actions{std::move(copyLatest), std::move(searchCodes)}
{
}

Hotkeys::~Hotkeys()
{
    releaseAll();
    if (m_filterInstalled && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

QList<int> Hotkeys::registered() const
{
    QList<int> rows;
    for (const Grab& g : m_grabs) {
        rows.append(g.row);
    }
    return rows;
}

void Hotkeys::sync()
{
    releaseAll();
    if (!m_defaults.boolValue(Prefs::Key::hotkeys)) {
        return;
    }
    const X11 x = qtX11();
    if (!x.connection) {
        return;
    }
    if (!m_filterInstalled) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filterInstalled = true;
    }
    m_numLock = numLockMask(x.display, keycodeFor(x.connection, XK_Num_Lock));
    m_root = x.root;
    m_xkbEvent = xkbFirstEvent(x.connection);
    for (int row = 0; row < int(all().size()); ++row) {
        const quint8 keycode = keycodeFor(x.connection, all()[row].key);
        if (keycode != 0 && grab(keycode)) {
            m_grabs.append(Grab{row, keycode});
        }
    }
}

// The combination with every mix of Caps Lock and Num Lock, each request checked so that a
// combination another client holds (BadAccess) is noticed now. A combination that is only partly
// ours would work or not depending on the lock keys, so it is given back whole.
bool Hotkeys::grab(quint8 keycode)
{
    const X11 x = qtX11();
    const quint16 locks[] = {0, XCB_MOD_MASK_LOCK, m_numLock, quint16(XCB_MOD_MASK_LOCK | m_numLock)};
    xcb_void_cookie_t cookies[4];
    for (int i = 0; i < 4; ++i) {
        // owner_events false: the press is reported on the root window even when one of our own
        // windows has the focus.
        cookies[i] = xcb_grab_key_checked(x.connection, 0, x.root, quint16(hotkeyModifiers | locks[i]),
                                          keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
    bool all = true;
    for (auto cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(x.connection, cookie)) {
            all = false;
            std::free(error);
        }
    }
    if (!all) {
        ungrab(keycode);
    }
    return all;
}

// Releases only grabs of this client; another client's grab of the same keys stays.
void Hotkeys::ungrab(quint8 keycode)
{
    const X11 x = qtX11();
    if (!x.connection) {
        return;
    }
    const quint16 locks[] = {0, XCB_MOD_MASK_LOCK, m_numLock, quint16(XCB_MOD_MASK_LOCK | m_numLock)};
    for (quint16 lock : locks) {
        xcb_ungrab_key(x.connection, keycode, x.root, quint16(hotkeyModifiers | lock));
    }
    xcb_flush(x.connection);
}

void Hotkeys::releaseAll()
{
    for (const Grab& g : m_grabs) {
        ungrab(g.keycode);
    }
    m_grabs.clear();
}

// After the event burst of one change, once: the grabs follow the keys to their new codes.
void Hotkeys::keyboardMapChanged()
{
    if (m_remapPending) {
        return;
    }
    m_remapPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_remapPending = false;
            sync();
        },
        Qt::QueuedConnection);
}

bool Hotkeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const quint8 type = event->response_type & 0x7f;
    // Map notices are Qt's too (it keeps its own keymap): looked at, never taken.
    if (type == XCB_MAPPING_NOTIFY) {
        const auto* mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
        if (mapping->request == XCB_MAPPING_KEYBOARD || mapping->request == XCB_MAPPING_MODIFIER) {
            keyboardMapChanged();
        }
        return false;
    }
    if (m_xkbEvent != 0 && type == m_xkbEvent) {
        const quint8 xkbType = event->pad0; // every XKB event carries its own type here
        if (xkbType == XkbNewKeyboardNotify || xkbType == XkbMapNotify) {
            keyboardMapChanged();
        }
        return false;
    }
    if (m_grabs.isEmpty()) {
        return false;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
        return false;
    }
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    if (key->event != m_root) {
        return false;
    }
    for (Grab& g : m_grabs) {
        if (g.keycode != key->detail) {
            continue;
        }
        if (type == XCB_KEY_RELEASE) {
            g.down = false;
            g.releasedAt = key->time;
            return true;
        }
        const quint16 state = key->state & modifierBits & ~(XCB_MOD_MASK_LOCK | m_numLock);
        if (state != hotkeyModifiers) {
            return false;
        }
        // Auto-repeat shows as presses without a release in between, or as a release and a press
        // with the same time stamp; either way the shortcut was pressed only once.
        const bool repeat = g.down || (g.releasedAt != 0 && g.releasedAt == key->time);
        g.down = true;
        if (!repeat) {
            const int row = g.row;
            // Out of the event dispatch before the action runs: it may open windows or an unlock.
            QMetaObject::invokeMethod(
                this,
                [this, row] {
                    if (m_actions[row]) {
                        m_actions[row]();
                    }
                },
                Qt::QueuedConnection);
        }
        return true;
    }
    return false;
}
