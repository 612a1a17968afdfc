#include "BannerWindow.h"

#include "BannerCard.h"

#include "UI/Banner/AccessibleBanner.h"
#include "UI/CodeCard/CodeCard.h"
#include "UI/CodeCard/CodeCardWidget.h"
#include "UI/Components/AccessibleFactory.h"
#include "UI/Components/BackingStoreRelease.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QHideEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <utility>

// Xlib last: its macros (None, Bool, Status) collide with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

BannerWindow::BannerWindow(CodeCard& card, IconStore* icons, OriginBadge* badges)
    : GlassBackgroundWidget(GlassBackground{24, 14, 6}, nullptr,
                            Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                Qt::WindowDoesNotAcceptFocus),
      m_card(card), m_cardWidget(new CodeCardWidget(card, nullptr, icons, badges)),
      m_animation(new QVariantAnimation(this))
{
    AccessibleFactory::install<BannerWindow, AccessibleBanner>();
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    BackingStoreRelease::onHide(*this);
    setPanelMargins(
        QMargins(BannerCard::padding, BannerCard::padding, BannerCard::padding, BannerCard::padding));
    auto* layout = new QVBoxLayout(contentArea());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_cardWidget);
    m_cardWidget->setFixedWidth(BannerCard::width);
    setFixedWidth(BannerCard::windowWidth);

    // What the banner says changes with its item and the lock (the code in place of "Locked").
    connect(&m_card, &CodeCard::changed, this, [this] {
        const QString name = m_card.accessibleName();
        if (name != std::exchange(m_spokenName, name)) {
            QAccessibleEvent named(this, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&named);
        }
    });

    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        if (auto done = std::exchange(m_done, {})) {
            done();
        }
    });
}

void BannerWindow::slide(const QPoint& from, const QPoint& to, int durationMs, Fade fade,
                         std::function<void()> done)
{
    m_animation->stop();
    disconnect(m_step);
    m_done = std::move(done);
    const bool wasHidden = !isVisible();
    move(from);
    if (durationMs <= 0) {
        move(to);
        setWindowOpacity(fade == Fade::out ? 0.0 : 1.0);
        if (wasHidden && fade != Fade::out) {
            stickToAllWorkspaces();
            show();
        }
        if (auto finished = std::exchange(m_done, {})) {
            finished();
        }
        return;
    }
    if (fade == Fade::in) {
        setWindowOpacity(0.0);
    }
    if (wasHidden) {
        stickToAllWorkspaces();
        show();
    }
    m_animation->setDuration(durationMs);
    const bool leaving = fade == Fade::out || to.x() > from.x();
    m_animation->setEasingCurve(leaving ? QEasingCurve::InQuad : QEasingCurve::OutQuad);
    m_step = connect(m_animation, &QVariantAnimation::valueChanged, this,
                     [this, from, to, fade](const QVariant& value) {
                         const qreal t = value.toReal();
                         move(from + (to - from) * t);
                         if (fade == Fade::in) {
                             setWindowOpacity(t);
                         } else if (fade == Fade::out) {
                             setWindowOpacity(1.0 - t);
                         }
                     });
    m_animation->start();
}

void BannerWindow::settle(const QPoint& at)
{
    m_animation->stop();
    m_done = {};
    move(at);
    setWindowOpacity(1.0);
}

void BannerWindow::hideEvent(QHideEvent* event)
{
    GlassBackgroundWidget::hideEvent(event);
    if (!event->spontaneous()) {
        emit hidden();
    }
}

void BannerWindow::announce()
{
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

bool BannerWindow::sliding() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void BannerWindow::stickToAllWorkspaces()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) {
        return;
    }
    const Window window = Window(winId());
    const Atom desktop = XInternAtom(display, "_NET_WM_DESKTOP", False);
    const unsigned long all = 0xFFFFFFFFUL;
    // Read by the window manager when the window is mapped.
    XChangeProperty(display, window, desktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&all), 1);
    XFlush(display);
}
