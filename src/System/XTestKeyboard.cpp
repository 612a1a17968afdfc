#include "XTestKeyboard.h"

#include <QList>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <optional>

namespace {

constexpr unsigned heldMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

KeySym keysymFor(char32_t codePoint)
{
    // Latin-1 characters have keysyms of the same value; the rest use the Unicode keysym range.
    if ((codePoint >= 0x20 && codePoint <= 0x7e) || (codePoint >= 0xa0 && codePoint <= 0xff)) {
        return codePoint;
    }
    return 0x01000000 | codePoint;
}

struct KeyChoice {
    KeyCode code = 0;
    bool shift = false;
};

} // namespace

struct XTestKeyboard::Impl {
    Display* display = nullptr;
    XkbDescPtr xkb = nullptr;
    unsigned mods = 0;  // effective modifiers at begin(): locked Caps Lock, Num Lock and so on
    unsigned group = 0; // effective layout group at begin()
    KeyCode shiftKey = 0;
    std::vector<KeyCode> spares;   // key codes free to borrow: without symbols, then borrowed ones
    std::vector<KeyCode> borrowed; // spares mapped by us and not yet given back
    std::size_t nextSpare = 0;

    ~Impl()
    {
        restoreSpares();
        if (xkb) {
            XkbFreeKeyboard(xkb, 0, True);
        }
        if (display) {
            XCloseDisplay(display);
        }
    }

    void loadMap()
    {
        if (xkb) {
            XkbFreeKeyboard(xkb, 0, True);
        }
        xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
    }

    // What the key gives with these modifiers, as a client reading the event sees it: the level its
    // type selects, then Caps Lock's upper-casing when the type leaves Lock unused.
    KeySym produced(KeyCode code, unsigned withMods) const
    {
        unsigned consumed = 0;
        KeySym sym = NoSymbol;
        if (!XkbTranslateKeyCode(xkb, code, XkbBuildCoreState(withMods, group), &consumed, &sym)) {
            return NoSymbol;
        }
        if ((withMods & LockMask) && !(consumed & LockMask)) {
            KeySym lower = NoSymbol, upper = NoSymbol;
            XConvertCase(sym, &lower, &upper);
            sym = upper;
        }
        return sym;
    }

    std::optional<KeyChoice> find(KeySym wanted, std::optional<KeyCode> only = std::nullopt) const
    {
        if (!xkb) {
            return std::nullopt;
        }
        const int first = only ? *only : xkb->min_key_code;
        const int last = only ? *only : xkb->max_key_code;
        for (bool shift : {false, true}) {
            const unsigned withMods = shift ? (mods | ShiftMask) : mods;
            for (int code = first; code <= last; ++code) {
                if (produced(static_cast<KeyCode>(code), withMods) == wanted) {
                    return KeyChoice{static_cast<KeyCode>(code), shift};
                }
            }
        }
        return std::nullopt;
    }

    void findSpares()
    {
        spares.clear();
        if (!xkb) {
            return;
        }
        // From the top down: the highest codes are the least likely to belong to a real key.
        for (int code = xkb->max_key_code; code >= xkb->min_key_code; --code) {
            if (XkbKeyNumGroups(xkb, code) == 0) {
                spares.push_back(static_cast<KeyCode>(code));
            }
        }
        // Keys still borrowed from an earlier text come last: what they carry may still be needed.
        spares.insert(spares.end(), borrowed.begin(), borrowed.end());
    }

    std::optional<KeyChoice> borrowSpare(KeySym wanted)
    {
        if (spares.empty()) {
            return std::nullopt;
        }
        // With more unusual characters than spare keys the oldest is reused: a rare case, in which
        // a slow client may read the newer mapping for the older press.
        const KeyCode code = spares[nextSpare++ % spares.size()];
        KeySym lower = NoSymbol, upper = NoSymbol;
        XConvertCase(wanted, &lower, &upper);
        KeySym syms[2] = {lower, upper};
        XChangeKeyboardMapping(display, code, 2, syms, 1);
        XSync(display, False);
        if (std::find(borrowed.begin(), borrowed.end(), code) == borrowed.end()) {
            borrowed.push_back(code);
        }
        loadMap();
        if (auto choice = find(wanted, code)) {
            return choice;
        }
        return KeyChoice{code, false};
    }

    void restoreSpares()
    {
        if (!display || borrowed.empty()) {
            return;
        }
        KeySym none[1] = {NoSymbol};
        for (KeyCode code : borrowed) {
            XChangeKeyboardMapping(display, code, 1, none, 1);
        }
        borrowed.clear();
        XSync(display, False);
    }

    void tap(const KeyChoice& key)
    {
        const bool addShift = key.shift && !(mods & ShiftMask) && shiftKey != 0;
        if (addShift) {
            XTestFakeKeyEvent(display, shiftKey, True, CurrentTime);
        }
        XTestFakeKeyEvent(display, key.code, True, CurrentTime);
        XTestFakeKeyEvent(display, key.code, False, CurrentTime);
        if (addShift) {
            XTestFakeKeyEvent(display, shiftKey, False, CurrentTime);
        }
        // Waiting for the server keeps the pauses between characters real pauses on the wire.
        XSync(display, False);
    }
};

XTestKeyboard::XTestKeyboard(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

XTestKeyboard::~XTestKeyboard() = default;

std::unique_ptr<XTestKeyboard> XTestKeyboard::open(const QByteArray& displayName)
{
    int major = XkbMajorVersion, minor = XkbMinorVersion, reason = 0, xkbEvent = 0, xkbError = 0;
    Display* display = XkbOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData(), &xkbEvent,
                                      &xkbError, &major, &minor, &reason);
    if (!display) {
        return nullptr;
    }
    int eventBase = 0, errorBase = 0, testMajor = 0, testMinor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &testMajor, &testMinor)) {
        XCloseDisplay(display);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->display = display;
    return std::unique_ptr<XTestKeyboard>(new XTestKeyboard(std::move(impl)));
}

bool XTestKeyboard::modifiersHeld()
{
    XkbStateRec state{};
    if (XkbGetState(m_impl->display, XkbUseCoreKbd, &state) != Success) {
        return false;
    }
    return (state.base_mods & heldMask) != 0;
}

void XTestKeyboard::begin()
{
    Impl& d = *m_impl;
    d.loadMap();
    XkbStateRec state{};
    if (XkbGetState(d.display, XkbUseCoreKbd, &state) == Success) {
        d.mods = state.mods;
        d.group = state.group;
    }
    d.shiftKey = XKeysymToKeycode(d.display, XK_Shift_L);
    d.findSpares();
    d.nextSpare = 0;
}

void XTestKeyboard::press(const QString& character)
{
    Impl& d = *m_impl;
    for (char32_t codePoint : character.toUcs4()) {
        const KeySym wanted = keysymFor(codePoint);
        std::optional<KeyChoice> key = d.find(wanted);
        if (!key) {
            key = d.borrowSpare(wanted);
        }
        if (key) {
            d.tap(*key);
        }
    }
}

void XTestKeyboard::restoreSpares()
{
    m_impl->restoreSpares();
}
