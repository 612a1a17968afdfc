#include "Clipboard.h"

#include "Values/Defaults.h"
#include "Values/Prefs.h"

#include "System/X11Atom.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <cstdlib>
#include <utility>

#include <poll.h>

// Last: the X11 headers define macros (None, Bool...) that clash with names in Qt.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace {

// Longer texts than this are never one of our codes or links.
constexpr quint32 kLongestText = 64 * 1024;

} // namespace

// A connection of our own to Qt's display, with a hidden window that receives what another owner
// of CLIPBOARD hands over. Qt's own reading waits for seconds and runs inside Qt's event handling; this
// one waits for `ownerReadTimeout` at most, and a connection that timed out is dropped, so a late
// answer can never pass for the next one.
struct Clipboard::Selection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t clipboard = 0;
    xcb_atom_t utf8 = 0;
    xcb_atom_t property = 0;
    xcb_atom_t incr = 0;

    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    explicit Selection(xcb_connection_t* opened) : connection(opened) {}
    ~Selection() { xcb_disconnect(connection); }

    static std::unique_ptr<Selection> open()
    {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->display()) {
            return nullptr;
        }
        int screenNumber = 0;
        xcb_connection_t* connection = xcb_connect(XDisplayString(x11->display()), &screenNumber);
        auto result = std::make_unique<Selection>(connection);
        if (xcb_connection_has_error(connection)) {
            return nullptr;
        }
        xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screen.rem > 0; ++i) {
            xcb_screen_next(&screen);
        }
        result->window = xcb_generate_id(connection);
        xcb_create_window(connection, 0, result->window, screen.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        result->clipboard = X11Atom::intern(connection, "CLIPBOARD");
        result->utf8 = X11Atom::intern(connection, "UTF8_STRING");
        result->property = X11Atom::intern(connection, "VARNOLET_CLIPBOARD");
        result->incr = X11Atom::intern(connection, "INCR");
        if (!result->clipboard || !result->utf8 || !result->property || !result->incr) {
            return nullptr;
        }
        return result;
    }

    struct Read {
        std::optional<QString> text; // empty: no text, a text too long to be ours, or no answer
        bool timedOut = false;
    };

    // The owner's text, as UTF-8.
    Read text(std::chrono::milliseconds timeout)
    {
        xcb_convert_selection(connection, window, clipboard, utf8, property, XCB_CURRENT_TIME);
        xcb_flush(connection);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::optional<xcb_selection_notify_event_t> notify;
        while (!notify && !xcb_connection_has_error(connection)) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
                    const auto* answer = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
                    if (answer->requestor == window && answer->selection == clipboard) {
                        notify = *answer;
                    }
                }
                std::free(event);
                if (notify) {
                    break;
                }
            }
            if (notify) {
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return {std::nullopt, true};
            }
            pollfd ready{xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&ready, 1, int(left.count()) + 1);
        }
        if (!notify || notify->property == XCB_ATOM_NONE) {
            return {};
        }
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, kLongestText / 4),
            nullptr);
        if (!reply) {
            return {};
        }
        Read result;
        if (reply->type != incr && reply->format == 8 && reply->bytes_after == 0) {
            result.text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                            xcb_get_property_value_length(reply));
        }
        std::free(reply);
        return result;
    }
};

Clipboard::Clipboard(Defaults& defaults, Scheduler schedule, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_schedule(std::move(schedule)),
      m_clipboard(QGuiApplication::clipboard())
{
    if (!m_schedule) {
        m_schedule = [this](std::chrono::milliseconds delay, Check check) {
            QTimer::singleShot(delay, this, std::move(check));
        };
    }
    connect(m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) { changed(mode); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { clearIfOurs(); });
}

Clipboard::~Clipboard()
{
    clearIfOurs();
}

void Clipboard::changed(int mode)
{
    if (mode != QClipboard::Clipboard) {
        return;
    }
    // Our own writes are counted where they are made; a signal that comes while we write, or while
    // the clipboard is still ours, is the echo of one of them. Anything else is someone else's copy.
    if (m_writing || (m_clipboard && m_clipboard->ownsClipboard())) {
        return;
    }
    // Another owner now. While our copy is still ours, the owner that took it over with our text
    // (a clipboard manager) holds it for us; any other text, or no answer in time, is someone
    // else's copy.
    if (stillOurs()) {
        if (Selection* other = selection()) {
            const Selection::Read read = other->text(ownerReadTimeout);
            if (read.timedOut) {
                m_selection.reset();
            }
            if (read.text && *read.text == m_text) {
                return;
            }
        }
    }
    ++m_change;
}

Clipboard::Selection* Clipboard::selection()
{
    if (!m_selection) {
        m_selection = Selection::open();
    }
    return m_selection.get();
}

void Clipboard::copy(const QString& text, std::optional<QUuid> id)
{
    if (!m_clipboard) {
        return;
    }
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(QString::fromLatin1(secretHintType), QByteArrayLiteral("secret"));
    ++m_change;
    m_writing = true;
    m_clipboard->setMimeData(data, QClipboard::Clipboard);
    m_writing = false;
    const quint64 change = m_change;
    m_copied = Copied{id, change};
    m_text = text;

    if (m_defaults.boolValue(Prefs::Key::clearClipboard)) {
        // The check looks at this copy's count, not at `copied`, and is never cancelled: a later copy
        // simply makes the count differ.
        m_schedule(clearDelay, [self = QPointer<Clipboard>(this), change] {
            if (self && self->m_change == change) {
                self->clear();
            }
        });
    }
}

bool Clipboard::stillOurs() const
{
    return m_copied && m_change == m_copied->change;
}

void Clipboard::clearIfOurs(std::optional<QSet<QUuid>> ids)
{
    if (ids && !(m_copied && m_copied->id && ids->contains(*m_copied->id))) {
        return;
    }
    if (stillOurs()) {
        clear();
    }
}

bool Clipboard::holds(const QUuid& id, const QString& expected) const
{
    // The count says the clipboard still holds our text, ours or taken over: no other client is asked.
    return m_copied && m_copied->id == id && stillOurs() && m_clipboard && m_text == expected;
}

void Clipboard::clear()
{
    if (!m_clipboard) {
        return;
    }
    ++m_change;
    m_writing = true;
    if (!m_clipboard->ownsClipboard()) {
        // Our text, held by the owner that took it over: Qt clears only what it owns, so it takes the
        // clipboard back first, empty. Both go through Qt with its own time stamps: a release stamped
        // later than Qt knows would make the server ignore Qt's next copy.
        m_clipboard->setMimeData(new QMimeData, QClipboard::Clipboard);
    }
    m_clipboard->clear(QClipboard::Clipboard);
    m_writing = false;
}
