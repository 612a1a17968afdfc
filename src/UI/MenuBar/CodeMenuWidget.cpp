/*
 * Shows a CodeMenu as a QMenu. Its entries are rebuilt from a freshly made CodeMenu each time the
 * menu is about to show. An open menu closes as soon as the session reports it is locked.
 */
#include "CodeMenuWidget.h"

#include "Model/AppModel.h"
#include "UI/Components/Plain.h"

#include <QFontMetrics>

CodeMenuWidget::CodeMenuWidget(AppModel& model, std::function<CodeMenu()> menu, QWidget* parent)
    : QMenu(parent), m_model(model), m_menu(std::move(menu))
{
    connect(this, &QMenu::aboutToShow, this, &CodeMenuWidget::rebuild);
    connect(&m_model.vaultSession(), &VaultSession::isUnlockedChanged, this, [this] {
        if (!m_model.vaultSession().isUnlocked() && isVisible()) {
            close();
        }
    });
}

void CodeMenuWidget::rebuild()
{
    clear();
    const QFontMetrics metrics(font());
    for (const CodeMenu::Entry& entry : m_menu().entries()) {
        if (entry.divider()) {
            addSeparator();
            continue;
        }
        // Each title is made plain and elided to 320 px in this menu's font, and only then has "&"
        // doubled.
        const QString title =
            metrics.elidedText(Plain::text(entry.title), Qt::ElideMiddle, CodeMenu::maxTitleWidth);
        QAction* action = addAction(CodeMenu::menuText(title));
        connect(action, &QAction::triggered, this, [action = entry.action] { action(); });
    }
}
