#include "UI/MenuBar/PopoverWindow.h"

#include "Model/AppModel.h"
#include "UI/Components/BackingStoreRelease.h"
#include "UI/MenuBar/MenuContentWidget.h"

#include "System/X11WindowState.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr qint64 reopenGuardMs = 300;

} // namespace

PopoverWindow::PopoverWindow(MenuContent& content, AppModel& model, TrayGeometry tray, QWidget* parent,
                             IconStore* icons, OriginBadge* badges)
    : GlassBackgroundWidget(GlassBackground{cornerRadius}, parent,
                            Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      clock([] { return QDateTime::currentDateTimeUtc(); }), m_model(model), m_tray(std::move(tray))
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Varnolet"));
    BackingStoreRelease::onHide(*this);
    // The placement's frame is the panel's own, at the tray: no room around it for a shadow.
    setPanelMargins(QMargins());
    // The window's height is the anchor's alone (fit()): a minimum taken from the layout lags one
    // layout pass behind the content and would keep the window from shrinking to it.
    GlassBackgroundWidget::layout()->setSizeConstraint(QLayout::SetNoConstraint);
    auto* layout = new QVBoxLayout(contentArea());
    layout->setContentsMargins(0, 0, 0, 0);
    m_content = new MenuContentWidget(content, model, contentArea(), icons, badges);
    layout->addWidget(m_content);
    connect(m_content, &MenuContentWidget::heightChanged, this, &PopoverWindow::fit);
    connect(m_content, &MenuContentWidget::closeRequested, this, &QWidget::hide);
    focusNothing();
    // The unlock's prompt took the activation; once it is answered the popover takes it back, so
    // that a click elsewhere closes it again.
    connect(&m_model.vaultSession(), &VaultSession::isBusyChanged, this, [this] {
        if (isVisible() && !m_model.vaultSession().isBusy()) {
            raise();
            activateWindow();
        }
    });
}

bool PopoverWindow::open()
{
    if (isVisible()) {
        raise();
        activateWindow();
        return true;
    }
    const std::optional<QRect> icon = m_tray ? m_tray() : std::nullopt;
    const bool hasTray = m_tray && icon.has_value();
    const QPoint pointer = QCursor::pos();
    QScreen* screen = nullptr;
    if (icon && !icon->isEmpty()) {
        screen = QGuiApplication::screenAt(icon->center());
    }
    if (!screen) {
        screen = QGuiApplication::screenAt(pointer);
    }
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return false;
    }
    const PopoverPlacement::Screen area{screen->geometry(), screen->availableGeometry()};
    m_content->catchUp();
    m_content->adjustSize();
    m_placement = PopoverPlacement::place(QSize(380, std::max(1, m_content->contentHeight())), icon, pointer,
                                          hasTray, area);
    m_anchor.emplace(*m_placement, area.available);
    m_content->setListLimit(m_anchor->listHeightLimit(m_content->chromeHeight()));
    setGeometry(m_placement->frame);
    fit();
    show();
    raise();
    activateWindow();
    return true;
}

void PopoverWindow::toggle()
{
    if (isVisible()) {
        hide();
        return;
    }
    // The press on the tray icon took the activation and closed it a moment ago: that click closes.
    if (m_closedAt.isValid() && m_closedAt.msecsTo(clock()) < reopenGuardMs) {
        return;
    }
    open();
}

void PopoverWindow::fit()
{
    if (!m_anchor) {
        return;
    }
    m_content->setListLimit(m_anchor->listHeightLimit(m_content->chromeHeight()));
    const int height = m_content->contentHeight();
    const QRect frame = isVisible() ? geometry() : m_placement->frame;
    if (const std::optional<QRect> next = m_anchor->fit(height, frame)) {
        setGeometry(*next);
    }
}

void PopoverWindow::changeEvent(QEvent* event)
{
    GlassBackgroundWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        // After the event: a menu of ours may be opening meanwhile.
        QTimer::singleShot(0, this, &PopoverWindow::closeIfInactive);
    }
}

bool PopoverWindow::event(QEvent* event)
{
    // Sent before each mapping: the tray icon's own window, never a window of its own in the task
    // list or the pager.
    if (event->type() == QEvent::Show && !event->spontaneous()) {
        X11WindowState::leaveOutOfTaskList(winId());
    }
    if (event->type() == QEvent::Hide) {
        m_closedAt = clock();
        focusNothing();
    }
    const bool handled = GlassBackgroundWidget::event(event);
    // A part of the content changed its size (a row of the list, the search row's clear button, the
    // strip, the unlock error): the layout request climbs up to the window, which takes the content's
    // new height, so the window always ends where the content does.
    if (event->type() == QEvent::LayoutRequest && isVisible()) {
        fit();
    }
    return handled;
}

void PopoverWindow::focusNothing()
{
    // A window that is activated with no focus widget hands the focus to its first control, the
    // search field, whose cursor would then blink and whose focus selects the latest item. The content
    // holds the focus instead (it draws no mark, Escape closes, Tab goes on to the field); a search
    // request made while the popover is closed moves it to the field after this.
    m_content->setFocus(Qt::OtherFocusReason);
}

void PopoverWindow::closeIfInactive()
{
    if (!isVisible() || isActiveWindow() || m_model.vaultSession().isBusy()) {
        return;
    }
    // Its own menus (the overflow, an item menu, the tray's) are windows of their own.
    if (QApplication::activePopupWidget()) {
        return;
    }
    const QWidget* active = QApplication::activeWindow();
    if (active && active != this && active->windowType() == Qt::Popup) {
        return;
    }
    hide();
}
