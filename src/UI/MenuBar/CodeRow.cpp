/*
 * Derives everything a code row shows from its item and the model. Each public getter reads the
 * lock, clock, clipboard, pins or settings afresh. look() instead reads the shared facts once and
 * passes them to the private overloads. changed() is emitted when the item or the selection
 * changes, when the hover Local's callback fires, and on every model change, so a listener
 * re-reads the row. click() and openLink() wait on the model's unlock gate and act on the item as
 * it was at the click.
 */
#include "CodeRow.h"

#include "Model/AppModel.h"
#include "UI/Components/CodeText.h"
#include "UI/Components/GroupedCode.h"
#include "UI/Components/SpokenItem.h"
#include "Values/Prefs.h"

#include <QPointer>

namespace {

namespace Text {
const QString copied = QStringLiteral("Copied");
const QString expired = QStringLiteral("Expired");
const QString separator = QStringLiteral(" \u00B7 ");
const QString pinned = QStringLiteral("Pinned");
} // namespace Text

} // namespace

CodeRow::CodeRow(CodeItem item, AppModel& model, Clock clock, QObject* parent)
    : QObject(parent), m_item(std::move(item)), m_model(model),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })),
      m_hovering(false, [this] { emit changed(); })
{
    connect(&m_model, &AppModel::changed, this, &CodeRow::changed);
}

void CodeRow::setItem(CodeItem item)
{
    // An equal item emits nothing, so the widget does no refresh for it.
    if (item == m_item) {
        return;
    }
    m_item = std::move(item);
    emit changed();
}

void CodeRow::setSelected(bool selected)
{
    if (selected != m_selected) {
        m_selected = selected;
        emit changed();
    }
}

bool CodeRow::locked() const
{
    return !m_model.vaultSession().isUnlocked();
}

bool CodeRow::live() const
{
    // Live strictly before expiry: at the expiry instant the item already counts as expired.
    return m_model.now() < m_item.expires;
}

QString CodeRow::host() const
{
    return m_item.link ? QString::fromStdString(m_item.link->host().value_or(std::string())) : QString();
}

bool CodeRow::held() const
{
    // What the clipboard must hold for this row: the code, else the link's text, else an empty
    // string.
    const QString expected = hasCode()     ? m_item.code
                             : m_item.link ? QString::fromStdString(m_item.link->string())
                                           : QString();
    return m_model.clipboard().holds(m_item.id, expected);
}

bool CodeRow::concealed() const
{
    if (locked()) {
        return true;
    }
    return m_model.defaults().boolValue(Prefs::Key::blurCodes) && !hovering();
}

QString CodeRow::context() const
{
    const QString prefix = m_item.service.toLower() + u':';
    // Drops a leading "service:" from the preview, ignoring case, and trims spaces and tabs around
    // the rest. For service "Bank" and preview "BANK:  your code" the result is "your code". A
    // preview without that prefix, or an empty service, returns the preview whole.
    if (m_item.service.isEmpty() || !m_item.preview.toLower().startsWith(prefix)) {
        return m_item.preview;
    }
    QString rest = m_item.preview.mid(m_item.service.size() + 1);
    qsizetype start = 0;
    qsizetype end = rest.size();
    while (start < end && (rest[start] == u' ' || rest[start] == u'\t')) {
        ++start;
    }
    while (end > start && (rest[end - 1] == u' ' || rest[end - 1] == u'\t')) {
        --end;
    }
    return rest.mid(start, end - start);
}

bool CodeRow::pinned() const
{
    return vault() && m_model.search().pins().contains(m_item.sourceKey);
}

QString CodeRow::age() const
{
    return vault() ? QString() : m_item.age(m_model.now());
}

CodeRow::Status CodeRow::status() const
{
    return statusOf(held(), live());
}

CodeRow::Status CodeRow::statusOf(bool held, bool live)
{
    // Held wins over expiry, so a copied code still reads "Copied" after it expires.
    if (held) {
        return Status::copied;
    }
    return live ? Status::none : Status::expired;
}

QString CodeRow::statusText() const
{
    return statusText(status());
}

QString CodeRow::statusText(Status status)
{
    switch (status) {
    case Status::copied:
        return Text::copied;
    case Status::expired:
        return Text::expired;
    case Status::none:
        break;
    }
    return {};
}

QString CodeRow::subline() const
{
    QStringList parts;
    if (vault()) {
        parts << m_item.accountLabel << m_item.sourceLabel;
    } else {
        parts << m_item.origination() << host();
    }
    // Empty parts are dropped before joining, so a missing host leaves no dangling separator.
    parts.removeAll(QString());
    return parts.join(Text::separator);
}

bool CodeRow::showsPreview() const
{
    return showsPreview(concealed());
}

bool CodeRow::showsPreview(bool concealed) const
{
    // The setting last: a read of the preferences costs more than the rest.
    return !vault() && !concealed && !context().isEmpty() &&
           m_model.defaults().boolValue(Prefs::Key::showPreviews);
}

QString CodeRow::openHelp() const
{
    return openHelp(concealed());
}

QString CodeRow::openHelp(bool concealed) const
{
    if (concealed) {
        // While concealed, the tooltip gives only the host, not the full link.
        return host();
    }
    return m_item.link ? QString::fromStdString(m_item.link->string()) : QString();
}

CodeRow::Indicator CodeRow::indicator() const
{
    return indicatorOf(held(), live());
}

CodeRow::Indicator CodeRow::indicatorOf(bool held, bool live)
{
    if (held) {
        return Indicator::check;
    }
    return live ? Indicator::ring : Indicator::none;
}

ExpiryRing CodeRow::ring() const
{
    return ExpiryRing{m_item, m_model.now(), indicatorWidth};
}

QString CodeRow::code() const
{
    // While locked, the code is never returned; only CodeText's placeholders for it are.
    if (locked()) {
        return CodeText::placeholders(m_item.code);
    }
    // Grouping counts characters as users see them: done once per code, not on every tick.
    if (m_grouped.first != m_item.code) {
        m_grouped = {m_item.code, groupedCode(m_item.code, true)};
    }
    return m_grouped.second;
}

CodeRow::Tone CodeRow::codeTone() const
{
    return toneOf(held(), live());
}

CodeRow::Tone CodeRow::toneOf(bool held, bool live)
{
    if (held) {
        return Tone::accent;
    }
    return live ? Tone::primary : Tone::tertiary;
}

QString CodeRow::help() const
{
    return help(concealed());
}

QString CodeRow::help(bool concealed) const
{
    return concealed ? m_item.origination() : m_item.snippet;
}

QString CodeRow::accessibleName() const
{
    return accessibleName(pinned(), age(), statusText());
}

QString CodeRow::accessibleName(bool pinned, const QString& age, const QString& statusText) const
{
    QStringList parts{m_item.service, pinned ? Text::pinned : QString()};
    parts << SpokenItem::what(m_item, locked()) << age << statusText;
    return SpokenItem::name(parts);
}

CodeRow::Look CodeRow::look() const
{
    // concealed, held and live are read once and fed to the overloads, so one refresh sees one
    // consistent state.
    const bool hidden = concealed();
    const bool isHeld = held();
    const bool isLive = live();
    Look look;
    look.service = service();
    look.pinned = pinned();
    look.age = age();
    look.status = statusOf(isHeld, isLive);
    look.statusText = statusText(look.status);
    look.subline = subline();
    look.showsPreview = showsPreview(hidden);
    // context and openHelp are computed only while their part shows; otherwise they stay empty.
    if (look.showsPreview) {
        look.context = context();
    }
    look.showsOpen = showsOpen();
    if (look.showsOpen) {
        look.openHelp = openHelp(hidden);
    }
    look.indicator = indicatorOf(isHeld, isLive);
    look.code = code();
    look.codeTone = toneOf(isHeld, isLive);
    // Blur applies only to concealment by the setting, since a locked row already shows
    // placeholders.
    look.codeBlur = hidden && !locked() ? blurRadius : 0;
    look.help = help(hidden);
    look.accessibleName = accessibleName(look.pinned, look.age, look.statusText);
    return look;
}

void CodeRow::click()
{
    // The copy may run after an unlock, when this row or the model may be gone; the QPointers
    // guard both, and the item is the one captured at the click.
    m_model.unlocked([self = QPointer<CodeRow>(this), item = m_item, model = QPointer<AppModel>(&m_model)] {
        if (self && model) {
            // The clock is read when the copy runs, not at the click.
            model->copy(item, self->m_clock());
        }
    });
}

void CodeRow::openLink()
{
    m_model.unlocked([item = m_item, model = QPointer<AppModel>(&m_model)] {
        if (model) {
            model->open(item, true);
        }
    });
}
