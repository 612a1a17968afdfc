/*
 * Builds one preview panel for each shared control in its various states and hands the builders,
 * with a name and a size, to a SceneRegistry::Registrar at namespace scope. Each builder makes a
 * fresh top-level widget, lays out the controls on it and returns it as a unique_ptr. Layouts
 * attached to that widget take over the controls added to them, so the returned pointer owns the
 * whole tree. Most builders ignore the SceneContext. iconTiles and glass read its palette, and
 * glass also reads its dark flag. States such as pressed, hovered, checked and disabled are set
 * directly in code rather than reached through real input.
 */
#include "SceneRegistry.h"

#include "UI/Components/ActionButtonWidget.h"
#include "UI/Components/ControlStyle.h"
#include "UI/Components/GlassBackgroundWidget.h"
#include "UI/Components/GlyphButtonWidget.h"
#include "UI/Components/IconTileWidget.h"
#include "UI/Components/SourceBadgeWidget.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Auto-fill makes the panel paint its palette's Window colour, so a scene never shows whatever
// lies behind it.
std::unique_ptr<QWidget> panel()
{
    auto widget = std::make_unique<QWidget>();
    widget->setAutoFillBackground(true);
    return widget;
}

std::unique_ptr<QWidget> actionButtons(const SceneContext&)
{
    auto widget = panel();
    // Giving the layout the panel as parent installs it there; every widget added through it or
    // its nested rows is reparented to the panel.
    auto* layout = new QVBoxLayout(widget.get());
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // The third field is the button's style, where true is the prominent, accent-filled look and
    // false the quiet one (see ActionButtonStyleTest); "Open" passes an empty icon name.
    row->addWidget(new ActionButtonWidget({QStringLiteral("Copy"), QStringLiteral("doc.on.doc"), {true}}));
    row->addWidget(new ActionButtonWidget({QStringLiteral("Open"), QString(), {false}}));
    layout->addLayout(row);
    auto* pressed = new QHBoxLayout;
    pressed->setSpacing(8);
    auto* prominent =
        new ActionButtonWidget({QStringLiteral("Pressed"), QStringLiteral("doc.on.doc"), {true}});
    auto* quiet = new ActionButtonWidget({QStringLiteral("Pressed quiet"), QString(), {false}});
    pressed->addWidget(prominent);
    pressed->addWidget(quiet);
    layout->addLayout(pressed);
    // The title is far wider than the 320-pixel scene, so this button shows how an overlong title
    // is handled.
    layout->addWidget(
        new ActionButtonWidget({QStringLiteral("A long title that does not fit into the button offered"),
                                QStringLiteral("key.fill"),
                                {true}}));
    // setDown keeps each button drawn as held, and emitting pressed runs whatever the widget does
    // on a press, so the pressed look shows without a mouse.
    for (auto* button : {prominent, quiet}) {
        button->setDown(true);
        emit button->pressed();
    }
    return widget;
}

std::unique_ptr<QWidget> glyphButtons(const SceneContext&)
{
    auto widget = panel();
    auto* layout = new QHBoxLayout(widget.get());
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(new GlyphButtonWidget({QStringLiteral("info.circle"), QStringLiteral("About"), {}}));
    auto* hovered = new GlyphButtonWidget({QStringLiteral("lock.fill"), QStringLiteral("Lock"), {}});
    // Switching the hover state on directly shows the hover circle, which otherwise appears only
    // while a pointer is over the button.
    hovered->button().hovering().set(true);
    layout->addWidget(hovered);
    layout->addWidget(new GlyphButtonWidget({QStringLiteral("doc.on.doc"), QStringLiteral("Copy"), {}}));
    layout->addStretch();
    return widget;
}

std::unique_ptr<QWidget> iconTiles(const SceneContext& context)
{
    auto widget = panel();
    auto* layout = new QHBoxLayout(widget.get());
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(10);
    const std::pair<const char*, Theme::Fixed> tiles[] = {
        {"message.fill", Theme::Fixed::green}, {"envelope.fill", Theme::Fixed::blue},
        {"key.fill", Theme::Fixed::indigo},    {"lock.fill", Theme::Fixed::gray},
        {"info.circle", Theme::Fixed::teal},   {"exclamationmark.triangle.fill", Theme::Fixed::orange},
    };
    for (const auto& [symbol, color] : tiles) {
        layout->addWidget(
            new IconTileWidget({QString::fromLatin1(symbol), Theme::color(color, context.palette)}));
    }
    layout->addStretch();
    return widget;
}

std::unique_ptr<QWidget> sourceBadges(const SceneContext&)
{
    auto widget = panel();
    auto* layout = new QVBoxLayout(widget.get());
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    // The statuses cover every kind the badge knows. The markup one checks that the message is
    // shown as plain text, and the long one checks a message much wider than the 260-pixel scene.
    for (const SourceStatus& status :
         {SourceStatus::live(), SourceStatus::connecting(), SourceStatus::off(),
          SourceStatus::attention(QStringLiteral("Can't open the database")),
          SourceStatus::failed(QStringLiteral("The server refused the login <b>not bold</b>")),
          SourceStatus::failed(QStringLiteral(
              "imap.example.test did not answer within 30 seconds; the connection is tried again in a "
              "minute, and again after that with longer waits in between"))}) {
        layout->addWidget(new SourceBadgeWidget(SourceBadge(status)));
    }
    layout->addStretch();
    return widget;
}

// The backdrop is not made by panel(), because its Window colour is replaced: near-black when
// dark, a grey-blue otherwise, so the glass surface stands out from what lies behind it.
std::unique_ptr<QWidget> glass(const SceneContext& context)
{
    auto backdrop = std::make_unique<QWidget>();
    backdrop->setAutoFillBackground(true);
    QPalette behind = context.palette;
    behind.setColor(QPalette::Window, context.dark ? QColor(16, 16, 18) : QColor(190, 196, 206));
    backdrop->setPalette(behind);
    auto* outer = new QVBoxLayout(backdrop.get());
    outer->setContentsMargins(24, 24, 24, 24);
    // Content goes into contentArea() rather than the surface itself; the same three values are
    // used by the glass tests.
    auto* surface = new GlassBackgroundWidget({24, 14, 6});
    // Once added to the backdrop, the surface would inherit the backdrop's altered palette;
    // setting the scene palette again keeps the glass and its contents in the normal colours.
    surface->setPalette(context.palette);
    auto* inner = new QVBoxLayout(surface->contentArea());
    inner->setContentsMargins(20, 16, 20, 16);
    auto* title = new QLabel(QStringLiteral("Glass surface"));
    title->setFont(Theme::headline());
    inner->addWidget(title);
    inner->addWidget(new SourceBadgeWidget(SourceBadge(SourceStatus::live())));
    outer->addWidget(surface);
    return backdrop;
}

// The stock controls in the application's style: plain buttons quiet, default, pressed, destructive
// and disabled, a checked one, and the split "Add Account…" menu button.
std::unique_ptr<QWidget> plainButtons(const SceneContext&)
{
    auto widget = panel();
    auto* layout = new QVBoxLayout(widget.get());
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    // Each call adds one horizontal line and ends it with a stretch, so the buttons keep their
    // natural widths and sit to the left.
    const auto row = [&layout](std::initializer_list<QWidget*> widgets) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        for (QWidget* w : widgets)
            line->addWidget(w);
        line->addStretch();
        layout->addLayout(line);
    };
    auto* save = new QPushButton(QStringLiteral("Save"));
    // The default button is drawn in its emphasised form.
    save->setDefault(true);
    auto* pressed = new QPushButton(QStringLiteral("Check Again"));
    // setDown shows the pressed look statically; no click happens.
    pressed->setDown(true);
    row({new QPushButton(QStringLiteral("Copy Message")), pressed, new QPushButton(QStringLiteral("Cancel")),
         save});
    auto* remove = new QPushButton(QStringLiteral("Remove Account"));
    // Both "Remove Account" buttons are marked destructive, one enabled and one disabled, so both
    // destructive looks appear side by side.
    ControlStyle::setDestructive(*remove);
    auto* removeOff = new QPushButton(QStringLiteral("Remove Account"));
    ControlStyle::setDestructive(*removeOff);
    removeOff->setEnabled(false);
    auto* disabled = new QPushButton(QStringLiteral("Review Import"));
    disabled->setEnabled(false);
    row({remove, removeOff, disabled, new QPushButton(QStringLiteral("Fix…"))});
    auto* checked = new QPushButton(QStringLiteral("bitwarden.com"));
    // A checkable pair with only the first checked shows checked and unchecked together.
    checked->setCheckable(true);
    checked->setChecked(true);
    auto* other = new QPushButton(QStringLiteral("bitwarden.eu"));
    other->setCheckable(true);
    auto* add = new QToolButton;
    add->setText(QStringLiteral("Add Account…"));
    // MenuButtonPopup draws the split form with a separate arrow part; the empty menu is parented
    // to the button and is deleted with it.
    add->setPopupMode(QToolButton::MenuButtonPopup);
    add->setMenu(new QMenu(add));
    row({checked, other, add, new QPushButton(QStringLiteral("OK"))});
    layout->addStretch();
    return widget;
}

// A menu with a separator and a destructive entry, and a list in a scroll area with its thin bar.
std::unique_ptr<QWidget> menuAndScrollBar(const SceneContext&)
{
    auto widget = panel();
    auto* layout = new QHBoxLayout(widget.get());
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    auto* menu = new QMenu;
    menu->addAction(QStringLiteral("Refresh…"));
    menu->addSeparator();
    // The destructive mark goes on the action that addAction returns, so only that entry is drawn
    // as destructive.
    ControlStyle::setDestructive(*menu->addAction(QStringLiteral("Remove Saved Import")));
    menu->addAction(QStringLiteral("Disabled entry"))->setEnabled(false);
    // A menu is a window of its own; the scene shows it in place.
    menu->setParent(widget.get(), Qt::Widget);
    // Aligned to the top, the embedded menu keeps its own height instead of stretching to the row.
    layout->addWidget(menu, 0, Qt::AlignTop);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    auto* lines = new QVBoxLayout(list);
    // Thirty lines are much taller than the fixed 140-pixel scroll area, so the vertical bar
    // always shows.
    for (int i = 1; i <= 30; ++i)
        lines->addWidget(new QLabel(QStringLiteral("Line %1 of a long list").arg(i)));
    scroll->setWidget(list);
    scroll->setFixedSize(200, 140);
    layout->addWidget(scroll, 0, Qt::AlignTop);
    layout->addStretch();
    return widget;
}

// Each entry gives a scene name, the size of the scene and its builder.
const SceneRegistry::Registrar scenes{
    {QStringLiteral("controls-plain-buttons"), QSize(500, 170), plainButtons},
    {QStringLiteral("controls-menu-scroll-bar"), QSize(460, 172), menuAndScrollBar},
    {QStringLiteral("controls-action-buttons"), QSize(320, 140), actionButtons},
    {QStringLiteral("controls-glyph-buttons"), QSize(120, 40), glyphButtons},
    {QStringLiteral("controls-icon-tiles"), QSize(220, 40), iconTiles},
    {QStringLiteral("controls-source-badges"), QSize(260, 200), sourceBadges},
    {QStringLiteral("controls-glass"), QSize(300, 140), glass},
};

} // namespace
