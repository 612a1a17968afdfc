#include "ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// The frame the window manager put around a window that is on screen; none before that. Qt works
// the frame out from the window's parent in the X tree, and while the window manager is still
// building the frame (a window of 1 × 1) that gives negative margins: no frame known yet.
QMargins frameOf(const QWidget& widget)
{
    const QWindow* handle = widget.windowHandle();
    const QMargins margins = handle && handle->isVisible() ? handle->frameMargins() : QMargins();
    const bool built =
        margins.left() >= 0 && margins.top() >= 0 && margins.right() >= 0 && margins.bottom() >= 0;
    return built ? margins : QMargins();
}

// One axis: a span of `length` centred on `centre`, moved inside [from, from + room).
int inside(int centre, int length, int from, int room)
{
    const int start = centre - length / 2;
    return std::clamp(start, from, from + std::max(0, room - length));
}

QSize bounded(QSize wanted, const QRect& available, const QMargins& frame)
{
    const int width = available.width() - frame.left() - frame.right();
    const int height = available.height() - frame.top() - frame.bottom();
    return QSize(std::max(1, std::min(wanted.width(), width)),
                 std::max(1, std::min(wanted.height(), height)));
}

QSize withFrame(QSize size, const QMargins& frame)
{
    return size + QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
}

} // namespace

ScreenFit::ScreenFit(QWidget& window, Wanted wanted)
    : QObject(&window), m_window(window), m_wanted(std::move(wanted))
{
    setObjectName(QStringLiteral("ScreenFit"));
    m_window.installEventFilter(this);
    apply(true);
}

ScreenFit* ScreenFit::of(const QWidget& window)
{
    return window.findChild<ScreenFit*>(QStringLiteral("ScreenFit"), Qt::FindDirectChildrenOnly);
}

QRect ScreenFit::placed(QSize wanted, const QRect& available, const QMargins& frame, QPoint centre)
{
    const QSize size = bounded(wanted, available, frame);
    const QSize outer = withFrame(size, frame);
    const QPoint corner(inside(centre.x(), outer.width(), available.left(), available.width()),
                        inside(centre.y(), outer.height(), available.top(), available.height()));
    return QRect(corner + QPoint(frame.left(), frame.top()), size);
}

QRect ScreenFit::kept(QSize wanted, const QRect& available, const QMargins& frame, QPoint corner)
{
    const QSize size = bounded(wanted, available, frame);
    const QSize outer = withFrame(size, frame);
    const QPoint moved(
        std::clamp(corner.x(), available.left(), available.left() + available.width() - outer.width()),
        std::clamp(corner.y(), available.top(), available.top() + available.height() - outer.height()));
    return QRect(moved + QPoint(frame.left(), frame.top()), size);
}

int ScreenFit::contentHeight(QWidget& window)
{
    // A part shown or hidden inside a box tells the box's own layout at once, but the layouts above
    // it only through a posted request: handled first, the window's layout knows the new size.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window.ensurePolished();
    QLayout* layout = window.layout();
    if (!layout)
        return window.sizeHint().height();
    layout->activate();
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(window.width())
                                       : layout->totalSizeHint().height();
}

void ScreenFit::fit()
{
    apply(!m_window.isVisible());
}

void ScreenFit::fitTo(const QRect& available)
{
    m_given = available;
    apply(true);
}

QRect ScreenFit::available() const
{
    if (m_given)
        return *m_given;
    const QWidget* parent = m_window.parentWidget() ? m_window.parentWidget()->window() : nullptr;
    const QScreen* screen = parent ? parent->screen() : m_window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(QPoint(0, 0), m_wanted());
}

QMargins ScreenFit::frame() const
{
    if (const QMargins own = frameOf(m_window); !own.isNull())
        return own;
    // Not known yet: the window manager draws the same frame around this application's other
    // windows (the parent first).
    const QWidget* parent = m_window.parentWidget() ? m_window.parentWidget()->window() : nullptr;
    if (parent)
        if (const QMargins theirs = frameOf(*parent); !theirs.isNull())
            return theirs;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other != &m_window && other->isVisible() && !(other->windowFlags() & Qt::FramelessWindowHint) &&
            other->windowType() != Qt::Popup && other->windowType() != Qt::ToolTip)
            if (const QMargins theirs = frameOf(*other); !theirs.isNull())
                return theirs;
    }
    return {};
}

void ScreenFit::apply(bool centred)
{
    const QRect area = available();
    const QMargins margins = frame();
    const bool fixed = m_window.minimumWidth() == m_window.maximumWidth();
    // A window the user can resize keeps the size it was given once it has been on screen.
    const QSize wanted = fixed || !m_shown ? m_wanted() : m_window.size();
    QRect geometry;
    if (centred) {
        const QWidget* parent = m_window.parentWidget() ? m_window.parentWidget()->window() : nullptr;
        const QPoint centre =
            parent && parent->isVisible() ? parent->frameGeometry().center() : area.center();
        geometry = placed(wanted, area, margins, centre);
    } else {
        // Until the window manager has framed it, the window is where the last fit put it.
        const bool framed = !frameOf(m_window).isNull();
        geometry = kept(wanted, area, margins, framed ? m_window.frameGeometry().topLeft() : m_placedAt);
    }
    if (m_window.minimumSize() == m_window.maximumSize())
        m_window.setFixedSize(geometry.size());
    else
        m_window.resize(geometry.size());
    // A top-level window's position is that of its frame.
    m_placedAt = geometry.topLeft() - QPoint(margins.left(), margins.top());
    m_window.move(m_placedAt);
    if (m_window.isVisible())
        m_fittedFrame = margins;
    m_centred = centred;
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_window) {
        switch (event->type()) {
        case QEvent::Show:
            if (!event->spontaneous()) {
                m_fittedFrame.reset();
                apply(true);
                m_fittedFrame = frame();
                m_shown = true;
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // The window manager has framed the window since the fit: the same fit again for the
            // frame it really has (centred when it was, else where it is).
            if (m_window.isVisible() && m_fittedFrame && frame() != *m_fittedFrame)
                apply(m_centred);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
