/*
 * Builds an item's context menu as a list of titled actions, where an empty title stands for a
 * divider. Each action captures the model through a QPointer and the item by value. An action can
 * therefore run after the menu is gone, and it does nothing once the model is gone. Which entries
 * appear depends on the lock, on whether the item has a link or a code, on its origin and on the
 * desktop's default applications.
 */
#include "CodeMenu.h"

#include "Model/AppModel.h"

#include <QPointer>

namespace {

namespace Text {
const QString unlock = QStringLiteral("Unlock…");
const QString openLink = QStringLiteral("Open Link");
const QString copyLink = QStringLiteral("Copy Link");
const QString copyCode = QStringLiteral("Copy Code");
const QString pin = QStringLiteral("Pin Login");
const QString unpin = QStringLiteral("Unpin Login");
const QString copyMessage = QStringLiteral("Copy Message");
const QString openMessages = QStringLiteral("Open in Messages");
const QString openMail = QStringLiteral("Open Mail App");
const QString clear = QStringLiteral("Clear");
const QString notACode = QStringLiteral("Not a Code");
const QString notALink = QStringLiteral("Not a Sign-In Link");
const QString ignoreAllFrom = QStringLiteral("Ignore All from ");
} // namespace Text

} // namespace

CodeMenu::CodeMenu(CodeItem item, AppModel& model, Clock clock)
    : m_item(std::move(item)), m_model(&model),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

QString CodeMenu::menuText(const QString& title)
{
    QString text = title;
    // For example "R&D" becomes "R&&D".
    return text.replace(u'&', QStringLiteral("&&"));
}

std::vector<CodeMenu::Entry> CodeMenu::entries() const
{
    // The actions capture these copies rather than this, since an action may run after the
    // CodeMenu is gone.
    const QPointer<AppModel> model(m_model);
    const CodeItem item = m_item;
    if (!m_model->vaultSession().isUnlocked()) {
        return {{Text::unlock, [model] {
                     // The lock is checked again when the entry is chosen, because the session may
                     // have unlocked since the menu was built. The callback passed to unlocked()
                     // is empty, so the entry only unlocks.
                     if (model && !model->vaultSession().isUnlocked()) {
                         model->unlocked([] {});
                     }
                 }}};
    }
    std::vector<Entry> out;
    const bool isVault = item.origin == CodeItem::Origin::vault;
    if (item.link) {
        out.push_back({Text::openLink, [model, item] {
                           if (model) {
                               model->open(item, true);
                           }
                       }});
        out.push_back({Text::copyLink, [model, item] {
                           if (model) {
                               model->copyLink(item);
                           }
                       }});
    }
    if (!item.code.isEmpty()) {
        out.push_back({Text::copyCode, [model, item, clock = m_clock] {
                           if (model) {
                               // The copy is stamped with the clock's time when the entry is
                               // chosen, not when the menu was built.
                               model->copy(item, clock());
                           }
                       }});
    }
    // Vault items stop after the pin toggle: they get no message, source or dismissal entries.
    if (isVault) {
        const bool pinned = m_model->search().pins().contains(item.sourceKey);
        out.push_back({pinned ? Text::unpin : Text::pin, [model, item] {
                           if (model) {
                               model->search().togglePin(item);
                           }
                       }});
        return out;
    }
    out.push_back({Text::copyMessage, [model, item] {
                       if (model) {
                           model->copyMessage(item);
                       }
                   }});
    out.push_back({});
    const DesktopService& desktop = m_model->desktop();
    const auto openSource = [model, item] {
        if (model) {
            model->openSource(item);
        }
    };
    // Messages items get an open entry only with an "sms" handler, and mail items only with a
    // "mailto" handler.
    if (item.origin == CodeItem::Origin::messages && desktop.hasDefaultApplication(QStringLiteral("sms"))) {
        out.push_back({Text::openMessages, openSource});
    } else if (item.origin == CodeItem::Origin::mail && desktop.hasDefaultApplication(QStringLiteral("mailto"))) {
        out.push_back({Text::openMail, openSource});
    }
    out.push_back({});
    const auto dismiss = [model, item] {
        if (model) {
            model->dismiss(item);
        }
    };
    out.push_back({Text::clear, dismiss});
    // Clear and the "Not a …" entry run the same dismissal; the second reads "Not a Sign-In Link"
    // for an item without a code.
    out.push_back({item.code.isEmpty() ? Text::notALink : Text::notACode, dismiss});
    if (!item.sender.isEmpty()) {
        // The sender is appended as it is; CodeMenuWidget later doubles any "&" and elides the
        // title.
        out.push_back({Text::ignoreAllFrom + item.sender, [model, item] {
                           if (model) {
                               model->ignoreSender(item);
                           }
                       }});
    }
    return out;
}

QStringList CodeMenu::titles() const
{
    QStringList out;
    for (const Entry& entry : entries()) {
        out << entry.title;
    }
    return out;
}
