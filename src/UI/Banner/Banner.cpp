#include "Banner.h"

#include "BannerCard.h"
#include "BannerPlacement.h"
#include "BannerWindow.h"

#include "Model/AppModel.h"
#include "System/ReduceMotion.h"
#include "UI/CodeCard/CodeCardWidget.h"
#include "UI/Components/Motion.h"

#include <QTimer>

void Banner::HideTask::cancel()
{
    ++m_token;
    m_pending = false;
    if (m_banner.m_state == State::fadingOut) {
        m_banner.restore();
    }
}

Banner::Banner(AppModel& model, QObject* parent) : Banner(model, Options(), parent) {}

Banner::Banner(AppModel& model, Options options, QObject* parent)
    : QObject(parent), m_model(model), m_options(std::move(options)), m_hideTask(*this)
{
    if (!m_options.schedule) {
        m_options.schedule = [this](std::chrono::milliseconds delay, Work work) {
            QTimer::singleShot(delay, this, std::move(work));
        };
    }
    connect(&m_model, &AppModel::itemsChanged, this, &Banner::itemsChanged);
}

Banner::~Banner()
{
    closeWindow();
}

Banner& Banner::shared()
{
    static Banner* banner = new Banner(AppModel::shared());
    return *banner;
}

void Banner::closeWindow()
{
    m_hideTask.cancel();
    delete m_window.data();
    m_state = State::hidden;
}

bool Banner::reduceMotion() const
{
    if (m_options.reduceMotion) {
        return m_options.reduceMotion();
    }
    return !Motion::enabled() || ReduceMotion::isOn();
}

void Banner::ensureWindow()
{
    if (m_window) {
        return;
    }
    m_card = std::make_unique<CodeCard>(CodeItem(), CodeCard::Style::banner, m_model, this, m_options.clock);
    m_window = new BannerWindow(*m_card, m_options.icons, m_options.badges);
    // Hidden from outside (the application hiding its floating windows): hidden here too, so the
    // pending hide does not show the window again to slide it out.
    connect(m_window, &BannerWindow::hidden, this, [this] {
        if (m_state != State::hidden) {
            orderOut();
        }
    });
}

void Banner::show(const QUuid& id)
{
    m_id = id;
    const std::optional<CodeItem> item = BannerCard(id, m_model).item();
    if (!item) {
        // Nothing to show: an empty window would be a blank box over the desktop.
        orderOut();
        return;
    }
    ensureWindow();
    m_hideTask.cancel();
    m_card->setItem(*item);
    // The hidden card followed no change: it shows the item before the window takes its size.
    m_window->cardWidget()->catchUp();
    m_window->adjustSize();
    const QSize size(BannerCard::windowWidth, m_window->sizeHint().height());
    const std::optional<QPoint> final = BannerPlacement::origin(size);
    if (!final) {
        orderOut();
        return;
    }
    const bool still = reduceMotion();
    const QPoint start = *final + QPoint(still ? 0 : BannerPlacement::slide, 0);
    m_window->resize(size);
    // A window that shows already is shown anew to a screen reader too; a hidden one says so itself
    // as it is shown.
    const bool wasShown = m_window->isVisible();
    m_state = State::slidingIn;
    const bool fades = m_window->translucent() && Motion::enabled();
    const bool moves = start != *final || fades;
    m_final = *final;
    m_window->slide(start, *final, moves ? int(slideInDuration.count()) : 0,
                    fades ? BannerWindow::Fade::in : BannerWindow::Fade::none, [this] {
                        if (m_state == State::slidingIn) {
                            m_state = State::shown;
                        }
                    });
    if (wasShown) {
        m_window->announce();
    }
    hide(defaultHide);
}

void Banner::hide(std::chrono::milliseconds after)
{
    if (m_state == State::fadingOut) {
        // On its way out already, sooner than any new hide would take it: the pointer leaving the
        // card as it slides away must not bring it back (only the pointer coming back does).
        return;
    }
    m_hideTask.cancel();
    if (m_state == State::hidden) {
        return;
    }
    m_hideTask.m_pending = true;
    m_hideTask.m_delay = after;
    const quint64 token = m_hideTask.m_token;
    m_options.schedule(after, [self = QPointer<Banner>(this), token] {
        if (self && self->m_hideTask.m_token == token && self->m_hideTask.m_pending) {
            self->startHide(token);
        }
    });
}

void Banner::startHide(quint64 token)
{
    m_hideTask.m_pending = false;
    if (!m_window || m_state == State::hidden || !m_window->isVisible()) {
        return;
    }
    const bool still = reduceMotion();
    const bool fades = m_window->translucent() && Motion::enabled();
    const QPoint from = m_window->pos();
    const QPoint to = from + QPoint(still ? 0 : BannerPlacement::slide, 0);
    m_state = State::fadingOut;
    const bool moves = to != from || fades;
    m_window->slide(from, to, moves ? int(slideOutDuration.count()) : 0,
                    fades ? BannerWindow::Fade::out : BannerWindow::Fade::none, [this, token] {
                        // A cancel during the slide-out put the card back; a new show or hide changed the
                        // token.
                        if (m_state == State::fadingOut && m_hideTask.m_token == token) {
                            orderOut();
                        }
                    });
}

void Banner::orderOut()
{
    ++m_hideTask.m_token;
    m_hideTask.m_pending = false;
    m_state = State::hidden;
    if (m_window) {
        m_window->settle(m_window->pos());
        m_window->hide();
    }
}

void Banner::restore()
{
    if (!m_window) {
        return;
    }
    m_window->settle(m_final);
    m_state = State::shown;
}

void Banner::itemsChanged()
{
    if (m_state == State::hidden || !m_id || !m_card) {
        return;
    }
    if (const std::optional<CodeItem> item = BannerCard(*m_id, m_model).item()) {
        m_card->setItem(*item);
    } else {
        orderOut();
    }
}
