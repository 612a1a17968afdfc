#include "SettingInfoWidget.h"

#include "UI/Components/GlassBackgroundWidget.h"
#include "UI/Components/Plain.h"
#include "UI/Components/Symbols.h"
#include "UI/Components/Theme.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The popup closes on a click outside it; a click on its own button must not open it again at once.
class InfoPopup : public GlassBackgroundWidget {
public:
    explicit InfoPopup(QWidget* button)
        : GlassBackgroundWidget(GlassBackground{SettingInfo::popupRadius, SettingInfo::popupShadowRadius,
                                                SettingInfo::popupShadowY},
                                button, Qt::Popup),
          m_button(button)
    {
    }

    std::function<void()> hidden;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        const QRect buttonArea(m_button->mapToGlobal(QPoint(0, 0)), m_button->size());
        if (buttonArea.contains(event->globalPosition().toPoint())) {
            setAttribute(Qt::WA_NoMouseReplay);
        }
        GlassBackgroundWidget::mousePressEvent(event);
    }
    void hideEvent(QHideEvent* event) override
    {
        GlassBackgroundWidget::hideEvent(event);
        if (hidden) {
            hidden();
        }
    }

private:
    QWidget* m_button;
};

} // namespace

SettingInfoWidget::SettingInfoWidget(SettingInfo info, QWidget* parent, QWidget* content)
    : QToolButton(parent), m_info(std::move(info))
{
    setAutoRaise(true);
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::TabFocus);

    auto* popup = new InfoPopup(this);
    m_popup = popup;
    m_title = new QLabel(popup->contentArea());
    m_content = new QLabel(popup->contentArea());
    auto* layout = new QVBoxLayout(popup->contentArea());
    const int padding = int(SettingInfo::popupPadding);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(int(SettingInfo::popupSpacing));
    m_title->setFont(Theme::headline());
    m_title->setWordWrap(true);
    layout->addWidget(m_title);
    m_content->setFont(Theme::callout());
    m_content->setWordWrap(true);
    layout->addWidget(m_content);
    if (content) {
        m_content->hide();
        content->setParent(popup->contentArea());
        layout->addWidget(content);
    }
    const QMargins around = popup->layout()->contentsMargins();
    m_popup->setFixedWidth(int(SettingInfo::popupWidth) + around.left() + around.right());
    setInfo(m_info.title(), m_info.content());

    popup->hidden = [this] {
        m_info.presented().set(false);
    };
    m_info.presented().onChange([this] { present(*m_info.presented()); });
    connect(this, &QToolButton::clicked, this, [this] { m_info.toggle(); });
}

SettingInfoWidget::~SettingInfoWidget()
{
    static_cast<InfoPopup*>(m_popup)->hidden = nullptr;
}

void SettingInfoWidget::setInfo(const QString& title, const QString& content)
{
    m_info.setText(title, content);
    Plain::setText(*m_title, title);
    Plain::setText(*m_content, content);
    // A window of its own: assistive technology names it by its title.
    m_popup->setWindowTitle(Plain::oneLine(title));
    QPalette secondary = m_content->palette();
    secondary.setColor(QPalette::WindowText, Theme::secondary(palette()));
    m_content->setPalette(secondary);
    // The tool tip names the button; a screen reader hears what the popup says as the button's
    // description, with its name: it never reaches the popup, a pop-up window being no part of the
    // application's tree to it, and there is nothing in the popup to take the focus.
    const QString tip = Plain::toolTip(m_info.buttonLabel());
    if (toolTip() != tip) {
        setToolTip(tip);
    }
    // Never empty: an empty description falls back to the tool tip, markup and all.
    QString description = m_content->isHidden() ? QString() : Plain::text(content);
    if (description.trimmed().isEmpty()) {
        description = Plain::text(m_info.buttonLabel());
    }
    if (accessibleDescription() != description) {
        setAccessibleDescription(description);
    }
    setAccessibleName(Plain::oneLine(m_info.buttonLabel()));
}

QSize SettingInfoWidget::sizeHint() const
{
    return QSize(int(SettingInfo::buttonSide), int(SettingInfo::buttonSide));
}

void SettingInfoWidget::present(bool shown)
{
    if (!shown) {
        m_popup->hide();
        return;
    }
    m_popup->adjustSize();
    // adjustSize takes the height of the content laid out at its preferred width, which wrapped
    // text prefers wider than the popup's fixed one: a long text was cut at the bottom. The height
    // is the one at the popup's own width.
    if (const QLayout* layout = m_popup->layout(); layout && layout->hasHeightForWidth()) {
        m_popup->resize(m_popup->width(), layout->totalHeightForWidth(m_popup->width()));
    }
    QPoint position = mapToGlobal(QPoint(0, height()));
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        position.setX(qBound(area.left(), position.x(), area.right() - m_popup->width()));
        if (position.y() + m_popup->height() > area.bottom()) {
            position.setY(mapToGlobal(QPoint(0, 0)).y() - m_popup->height());
        }
    }
    m_popup->move(position);
    m_popup->show();
}

void SettingInfoWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (underMouse() || hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::withOpacity(Theme::primary(palette()), 0.08));
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    Symbols::paint(painter, QRectF(rect()), u"info.circle", Theme::secondary(palette()),
                   SettingInfo::symbolSize);
}
