/*
 * Builds the welcome window around a WelcomePresenter: the presenter's sections go into a
 * SettingSectionsView topped with a brand header, and a bottom bar holds a hint and the "Done"
 * button. Done, Return and Enter all close the window. Showing the window tells the presenter it
 * was shown, and addScene registers a scene that reuses one live window, making a new one after
 * the last was closed and deleted.
 */
#include "WelcomeView.h"

#include "Model/AppModel.h"
#include "System/LoginItem.h"
#include "UI/Components/AccessibleWidgets.h"
#include "UI/Components/AppBrand.h"
#include "UI/Components/Plain.h"
#include "UI/Components/ScreenFit.h"
#include "UI/Components/Theme.h"
#include "UI/Components/VarnoletMark.h"
#include "UI/Scenes.h"
#include "UI/Settings/SettingSectionsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

constexpr int markSide = 44;

class Mark : public QWidget {
public:
    explicit Mark(QWidget* parent = nullptr) : QWidget(parent)
    {
        // Marked decorative so accessibility tools skip it; the title below carries the name.
        AccessibleWidgets::setDecorative(*this);
        setFixedSize(markSide, markSide);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The path and the gradient are both scaled to the widget's rectangle, so the mark fills
        // its 44-pixel square.
        const QRectF box(rect());
        painter.fillPath(VarnoletMark::path(box), AppBrand::gradient(box));
    }
};

// The header widget passed to SettingSectionsView: the mark, the title and the wrapped
// introduction, all centred horizontally.
QWidget* header()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setSpacing(8);
    column->setContentsMargins(0, 8, 0, 8);
    column->addWidget(new Mark, 0, Qt::AlignHCenter);
    auto* title = new QLabel;
    Plain::setText(*title, WelcomePresenter::Text::title());
    title->setFont(Theme::font(17, QFont::DemiBold));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* text = new QLabel;
    Plain::setText(*text, WelcomePresenter::Text::introduction());
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    // The secondary colour is derived from the label's own palette, so it follows the active
    // theme.
    QPalette secondary = text->palette();
    secondary.setColor(QPalette::WindowText, Theme::secondary(secondary));
    text->setPalette(secondary);
    column->addWidget(text);
    return box;
}

// The bottom bar: on the window colour, a divider along its top edge.
class BottomBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The bar is painted opaque in the window colour, then a one-pixel line in the primary
        // colour at 12 % opacity is drawn across its top.
        painter.fillRect(rect(), palette().color(QPalette::Window));
        painter.fillRect(QRect(0, 0, width(), 1), Theme::withOpacity(Theme::primary(palette()), 0.12));
    }
};

} // namespace

// Wires the real services: the login item is synced with true and the settings scene is opened.
WelcomeView::WelcomeView(AppModel& model, QWidget* parent)
    : WelcomeView(model,
                  WelcomePresenter::Services{[] { LoginItem::sync(true); },
                                             [] {
                                                 Scenes::open(Scenes::settings);
                                             }},
                  parent)
{
}

// m_presenter is declared before m_sections, so it already exists when SettingSectionsView
// receives *m_presenter here.
WelcomeView::WelcomeView(AppModel& model, WelcomePresenter::Services services, QWidget* parent)
    : QWidget(parent), m_presenter(std::make_unique<WelcomePresenter>(model, std::move(services))),
      m_sections(new SettingSectionsView(model, *m_presenter, this, header())),
      m_done(new QPushButton(WelcomePresenter::Text::done()))
{
    setWindowTitle(WelcomePresenter::Text::windowTitle());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_sections, 1);

    auto* bar = new BottomBar(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 10, 20, 10);
    auto* reopen = new QLabel(bar);
    Plain::setText(*reopen, WelcomePresenter::Text::reopen());
    reopen->setFont(Theme::caption());
    QPalette secondary = reopen->palette();
    secondary.setColor(QPalette::WindowText, Theme::secondary(secondary));
    reopen->setPalette(secondary);
    row->addWidget(reopen);
    row->addStretch();
    // The button is made without a parent in the initialiser list and moved into the bar here.
    m_done->setParent(bar);
    // As the default button it is the one a press of Return triggers, and the two shortcuts below
    // close the window from anywhere inside it.
    m_done->setDefault(true);
    row->addWidget(m_done);
    layout->addWidget(bar);

    connect(m_done, &QPushButton::clicked, this, &QWidget::close);
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, &QWidget::close);
    }
    // On a screen lower than the window, the form scrolls and "Done" stays in view.
    setFixedSize(WelcomePresenter::width, WelcomePresenter::height);
    // ScreenFit gets a function that returns the full design size.
    new ScreenFit(*this, [] { return QSize(WelcomePresenter::width, WelcomePresenter::height); });
}

WelcomeView::~WelcomeView() = default;

void WelcomeView::showEvent(QShowEvent* event)
{
    // The base handler runs before shown() and activation.
    QWidget::showEvent(event);
    m_presenter->shown();
    activateWindow();
}

void WelcomeView::addScene(AppModel& model)
{
    // The QPointer turns null once WA_DeleteOnClose has deleted a closed window, so the next open
    // builds a new one; the lambda is mutable so it can store that pointer. The model is captured
    // by reference and must outlive every use of the scene.
    Scenes::add(Scenes::welcome, [&model, window = QPointer<WelcomeView>()]() mutable {
        if (!window) {
            window = new WelcomeView(model);
            window->setAttribute(Qt::WA_DeleteOnClose);
        }
        window->show();
        window->raise();
        window->activateWindow();
    });
}
