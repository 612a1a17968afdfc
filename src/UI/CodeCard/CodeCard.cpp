/*
 * Derives what the card shows from its item, the model's clock and lock state, the clipboard and
 * two hover flags, and runs copy and open behind the model's unlock gate. The getters only read,
 * so the widget can call them in any order after changed(). changed() fires for a new item, for
 * each hover flag's callback and for every model change. A link-only item (no code, a link)
 * switches the well text, the help, the warning and the action row to link behaviour. In banner
 * style, hover, copy, open and dismiss also schedule or cancel the banner's hide.
 */
#include "CodeCard.h"

#include "Model/AppModel.h"
#include "UI/Banner/Banner.h"
#include "UI/Components/SpokenItem.h"
#include "Values/Prefs.h"

#include <VarnoletCore/ServiceIdentity.h>

#include <QPointer>
#include <QUrl>

namespace {

// Every word the card shows.
namespace Text {
const QString expired = QStringLiteral("Expired");
const QString dismiss = QStringLiteral("Dismiss");
const QString clickToUnlock = QStringLiteral("Click to unlock");
const QString clickToCopy = QStringLiteral("Click to copy");
QString clickToOpen(const QString& link)
{
    return QStringLiteral("Click to open ") + link;
}
QString openLinkHelp(const QString& host)
{
    return QStringLiteral("Open the sign-in link (") + host + QStringLiteral(")");
}
QString warning(const QString& opens, const QString& domain)
{
    return QStringLiteral("Opens ") + opens + QStringLiteral(", not ") + domain +
           QStringLiteral(". Check it before you sign in.");
}
const ActionButton unlock{QStringLiteral("Unlock"), QStringLiteral("lock.fill"), {true}};
const QString copied = QStringLiteral("Copied");
const QString copy = QStringLiteral("Copy");
const QString openLink = QStringLiteral("Open Link");
const QString copyLink = QStringLiteral("Copy Link");
} // namespace Text

// Domains compared as the resolver sees them: a link's host comes out of the URL parser in its
// IDNA ASCII form, a sender's domain may be written in Unicode.
QString ascii(const QString& domain)
{
    // QUrl::toAce gives an empty array for a name it cannot convert; the original, lowercased, is
    // compared then, so such a name still compares as text.
    const QByteArray ace = QUrl::toAce(domain);
    return ace.isEmpty() ? domain.toLower() : QString::fromLatin1(ace).toLower();
}

} // namespace

// An empty clock falls back to the current UTC time; only copy() reads it. Each hover flag is
// built with a callback that emits changed().
CodeCard::CodeCard(CodeItem item, Style style, AppModel& model, Banner* banner, Clock clock, QObject* parent)
    : QObject(parent), m_item(std::move(item)), m_style(style), m_model(model), m_banner(banner),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })),
      m_hoveringCard(false, [this] { emit changed(); }), m_hoveringCode(false, [this] { emit changed(); })
{
    // Every getter reads the model, so any model change is relayed as the card's own changed().
    connect(&m_model, &AppModel::changed, this, &CodeCard::changed);
}

void CodeCard::setItem(CodeItem item)
{
    // An equal item is ignored, so republishing the same item triggers no refresh.
    if (item == m_item) {
        return;
    }
    m_item = std::move(item);
    emit changed();
}

void CodeCard::setHoveringCard(bool hovering)
{
    // The old value is read first, so the banner reacts only to a real change of hover, not to a
    // repeated enter or leave.
    const bool was = *m_hoveringCard;
    m_hoveringCard.set(hovering);
    if (was == hovering || m_style != Style::banner || !m_banner) {
        return;
    }
    // Entering cancels a pending hide; leaving schedules one hideAfterLeave (6 s) later.
    if (hovering) {
        m_banner->hideTask().cancel();
    } else {
        m_banner->hide(hideAfterLeave);
    }
}

void CodeCard::setHoveringCode(bool hovering)
{
    m_hoveringCode.set(hovering);
}

bool CodeCard::locked() const
{
    return !m_model.vaultSession().isUnlocked();
}

bool CodeCard::live() const
{
    return m_model.now() < m_item.expires;
}

bool CodeCard::concealed() const
{
    // With blurCodes on, the code stays concealed until the pointer is over the card.
    return m_model.defaults().boolValue(Prefs::Key::blurCodes) && !hoveringCard();
}

bool CodeCard::held() const
{
    // The clipboard is asked about this item's id together with the code, or with the link text
    // when there is no code.
    return m_model.clipboard().holds(m_item.id, hasCode() ? m_item.code : linkText());
}

QString CodeCard::shownCode() const
{
    // While locked, only CodeText::placeholders of the code is shown, never the code itself.
    return locked() ? CodeText::placeholders(m_item.code) : m_item.code;
}

QString CodeCard::host() const
{
    if (!m_item.link) {
        return {};
    }
    // A link whose host is absent yields an empty string.
    return QString::fromStdString(m_item.link->host().value_or(std::string()));
}

QString CodeCard::linkText() const
{
    return m_item.link ? QString::fromStdString(m_item.link->string()) : QString();
}

QString CodeCard::linkButtonHelp() const
{
    return Text::openLinkHelp(host());
}

QString CodeCard::age() const
{
    return m_item.age(m_model.now());
}

CodeText CodeCard::codeText() const
{
    return CodeText{shownCode(), codeSize, concealed()};
}

QString CodeCard::linkDomain() const
{
    const QString h = host();
    // An empty host gives an empty domain without asking ServiceIdentity.
    return h.isEmpty() ? QString()
                       : QString::fromStdString(VarnoletCore::ServiceIdentity::registrable(h.toStdString()));
}

QString CodeCard::linkDetail() const
{
    // While locked the path is left out and only the host shows.
    if (!m_item.link || locked()) {
        return host();
    }
    return host() + QString::fromStdString(m_item.link->path());
}

QString CodeCard::wellHelp() const
{
    if (locked()) {
        return Text::clickToUnlock;
    }
    // A code, or an item with neither code nor link, copies; only a link-only item opens, the same
    // split clickWell() makes.
    if (hasCode() || !m_item.link) {
        return Text::clickToCopy;
    }
    return Text::clickToOpen(linkText());
}

QString CodeCard::remaining() const
{
    return live() ? m_item.remaining(m_model.now()) : Text::expired;
}

ExpiryRing CodeCard::ring() const
{
    return ExpiryRing{m_item, m_model.now(), ringSize};
}

std::optional<QString> CodeCard::linkWarning() const
{
    // Only a link-only item that has a sender domain can warn.
    if (hasCode() || !m_item.link || !m_item.domain) {
        return std::nullopt;
    }
    const QString h = host();
    if (h.isEmpty()) {
        return std::nullopt;
    }
    const QString opens = QString::fromStdString(VarnoletCore::ServiceIdentity::registrable(h.toStdString()));
    // Both sides pass through ascii(), so Unicode and ACE spellings of one domain compare equal;
    // e.g. "Example.COM" and "example.com" both become "example.com" and no warning shows.
    if (ascii(opens) == ascii(*m_item.domain)) {
        return std::nullopt;
    }
    // Names domains only, never a path, so it may show while locked.
    return Text::warning(opens, *m_item.domain);
}

// In banner style every action's shortcut is none; in menu style the copying button answers Ctrl+C
// and the open button answers Return.
std::vector<CodeCard::Action> CodeCard::actions() const
{
    const bool isLocked = locked();
    const bool isHeld = held();
    const bool menu = m_style == Style::menu;
    // A card that is not link-only gets one copying button: Unlock while locked, Copied once the
    // clipboard holds it, otherwise Copy.
    if (!linkOnly()) {
        ActionButton button = isLocked ? Text::unlock
                              : isHeld ? ActionButton{Text::copied, QStringLiteral("checkmark"), {true}}
                                       : ActionButton{Text::copy, QStringLiteral("doc.on.doc"), {true}};
        return {{button, QString(), true, menu ? Shortcut::copy : Shortcut::none}};
    }
    // A link-only card gets two actions: an open button whose help is the link (empty while
    // locked), and a copy-link button.
    Action open{isLocked ? Text::unlock : ActionButton{Text::openLink, QStringLiteral("safari"), {true}},
                isLocked ? QString() : linkText(), false, menu ? Shortcut::returnKey : Shortcut::none};
    Action copy{isHeld ? ActionButton{Text::copied, QStringLiteral("checkmark"), {false}}
                       : ActionButton{Text::copyLink, QStringLiteral("link"), {false}},
                QString(), true, Shortcut::none};
    return {open, copy};
}

QString CodeCard::accessibleName() const
{
    // In menu style the age and a status follow. Copied wins over Expired, and the status is an
    // empty string when neither holds.
    QStringList parts{m_item.service};
    parts << SpokenItem::what(m_item, locked());
    if (m_style == Style::menu) {
        parts << age() << (held() ? Text::copied : !live() ? Text::expired : QString());
    }
    return SpokenItem::name(parts);
}

QString CodeCard::wellName() const
{
    // A link-only card names the well by host and path, any other card by the code text's name.
    return linkOnly() ? linkDetail() : codeText().accessibleName();
}

void CodeCard::copy()
{
    // The time is read when the action runs: after a slow unlock a vault login copies the code
    // current then.
    m_model.unlocked([self = QPointer<CodeCard>(this), item = m_item, model = QPointer<AppModel>(&m_model)] {
        // The card or the model may be gone by the time the unlock finishes, and the QPointers
        // make that a no-op. The item is captured by value, so the copy uses the item as it was at
        // the click even if setItem replaces it meanwhile.
        if (!self || !model) {
            return;
        }
        model->copy(item, self->m_clock());
        if (self->m_style == Style::banner && self->m_banner) {
            // In banner style a copy hides the banner after hideAfterCopy (1 s).
            self->m_banner->hide(hideAfterCopy);
        }
    });
}

void CodeCard::open()
{
    m_model.unlocked([self = QPointer<CodeCard>(this), item = m_item, model = QPointer<AppModel>(&m_model)] {
        if (!self || !model) {
            return;
        }
        // The model is told whether the card is in menu style.
        model->open(item, self->m_style == Style::menu);
        if (self->m_style == Style::banner && self->m_banner) {
            // In banner style an open hides the banner after hideAfterOpen (300 ms).
            self->m_banner->hide(hideAfterOpen);
        }
    });
}

void CodeCard::clickWell()
{
    // This is the same split as wellHelp(), so the well does what its help text says.
    if (hasCode() || !m_item.link) {
        copy();
    } else {
        open();
    }
}

void CodeCard::dismiss()
{
    if (m_banner) {
        // A zero delay asks the banner to hide at once.
        m_banner->hide(std::chrono::milliseconds(0));
    }
}

bool CodeCard::copyKey(TextFocus focus)
{
    // Outside menu style, or when a focused field has selected text, the key is left alone and
    // false is returned.
    if (m_style != Style::menu || focus == TextFocus::fieldWithSelection) {
        return false;
    }
    copy();
    return true;
}

bool CodeCard::returnKey(TextFocus focus)
{
    // Return opens only in menu style, with no text field focused, on a link-only card.
    if (m_style != Style::menu || focus != TextFocus::none || !linkOnly()) {
        return false;
    }
    open();
    return true;
}
