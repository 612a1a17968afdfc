/*
 * Holds the Bitwarden import sheet's presentation logic. From the CLI status it picks what the
 * sheet shows (progress, setup steps, or a review of pending changes), builds the step texts, the
 * button's title and enablement, and the review of imported against saved codes as groups read by
 * a flat row index. pending, importGeneration and the secrets are set elsewhere; sessionLocked(),
 * closed() and maySave() clear or check them, so a save goes through only while unlocked and for
 * the import generation it was read in.
 */
#include "UI/Settings/BitwardenSheet.h"

#include <QUrl>

#include <algorithm>

namespace {

QString code(const QString& text)
{
    // Backticks mark a command in a detail; spokenDetail() removes them for what is read aloud.
    return u'`' + text + u'`';
}

} // namespace

QString BitwardenSheet::Step::spokenDetail() const
{
    return QString(detail).remove(u'`');
}

BitwardenSheet::Content BitwardenSheet::content() const
{
    // A pending import shows its review whatever the status is.
    if (pending)
        return Content::review;
    if (!status)
        return Content::progress;
    return Content::steps;
}

std::vector<BitwardenSheet::Step> BitwardenSheet::steps() const
{
    std::vector<Step> steps;
    if (!status)
        return steps;
    const BitwardenCLI::Status& s = *status;
    // Without a CLI version, installing is the only step shown.
    if (!s.version) {
        steps.push_back({Text::cli(), false, Text::install(), Text::installCommand(), false});
        return steps;
    }
    const bool signedOut = s.state == unauthenticated;
    steps.push_back({Text::cli(), true, Text::version(*s.version), std::nullopt, false});
    // The server counts as done once a region is known or the user is signed in; the last field is
    // true only while signed out.
    steps.push_back(
        {Text::server(), s.region().has_value() || !signedOut, serverDetail(s), std::nullopt, signedOut});
    QString account = s.email ? Text::signedInAs(*s.email) : Text::signInOnce();
    // The login command goes into the detail in backticks and is also given on its own.
    if (signedOut)
        account += u' ' + code(Text::loginCommand());
    steps.push_back({Text::account(), !signedOut, account,
                     signedOut ? std::optional<QString>(Text::loginCommand()) : std::nullopt, false});
    // The unlock step appears only when signed in; its text follows the chosen secret, session or
    // password.
    if (!signedOut)
        steps.push_back({Text::unlock(), false, pasteSession ? Text::sessionDetail() : Text::passwordDetail(),
                         std::nullopt, false});
    return steps;
}

bool BitwardenSheet::showsInstallLink() const
{
    return status && !status->version;
}

bool BitwardenSheet::showsSecretField() const
{
    return status && status->version && status->state != unauthenticated;
}

QString BitwardenSheet::serverDetail(const BitwardenCLI::Status& status)
{
    QString label;
    if (const auto region = status.region()) {
        label = region->domain() + QStringLiteral(" (") + region->rawValue() + u')';
    } else {
        const QUrl url(status.server);
        // A server URL shows as its host alone; text with no host shows as it is.
        label = url.isValid() && !url.host().isEmpty() ? url.host() : status.server;
    }
    if (status.state == unauthenticated)
        return label + QStringLiteral(" · pick the one your web vault opens on (") +
               BitwardenCLI::Region::us().vaultHost() + QStringLiteral(" is US), not where you live");
    return label + QStringLiteral(" · to switch, run `bw logout` first");
}

BitwardenCLI::Region BitwardenSheet::pickedRegion() const
{
    if (status)
        if (const auto region = status->region())
            return *region;
    // No status or no known region falls back to the US region.
    return BitwardenCLI::Region::us();
}

QString BitwardenSheet::secretPlaceholder() const
{
    return pasteSession ? Text::sessionPlaceholder() : Text::passwordPlaceholder();
}

QString BitwardenSheet::secretToggle() const
{
    return pasteSession ? Text::usePassword() : Text::pasteSession();
}

BitwardenSheet::Review BitwardenSheet::review(const std::vector<VarnoletCore::VaultCode>& saved) const
{
    return pending ? review(saved, *pending) : Review();
}

BitwardenSheet::Review BitwardenSheet::review(const std::vector<VarnoletCore::VaultCode>& saved,
                                              const std::vector<VarnoletCore::VaultCode>& imported)
{
    Review review;
    const VaultChanges changes(saved, imported);
    // Only the non-empty groups get a title, so "3 added · 0 changed · 1 removed" lists added and
    // removed; with none the review is up to date.
    review.headline = QStringLiteral("%1 added · %2 changed · %3 removed")
                          .arg(changes.added().size())
                          .arg(changes.changed().size())
                          .arg(changes.removed().size());
    const std::pair<QString, const std::vector<VaultChanges::Entry>*> groups[] = {
        {Text::added(), &changes.added()},
        {Text::changed(), &changes.changed()},
        {Text::removed(), &changes.removed()},
    };
    for (const auto& [title, entries] : groups)
        if (!entries->empty())
            review.groups.push_back({title, *entries});
    review.upToDate = review.groups.empty();
    return review;
}

int BitwardenSheet::Review::rowCount() const
{
    std::size_t rows = 0;
    for (const ReviewGroup& group : groups)
        rows += 1 + group.entries.size();
    return int(rows);
}

std::pair<const BitwardenSheet::ReviewGroup*, const VaultChanges::Entry*>
BitwardenSheet::Review::locate(int index) const
{
    // Negative indexes count as 0. With groups of 2 and 3, index 4 leaves 4 - 3 = 1 for the second
    // group, so it is that group's first entry; index 7 gives two nulls.
    auto left = std::size_t(std::max(index, 0));
    for (const ReviewGroup& group : groups) {
        if (left == 0)
            return {&group, nullptr};
        if (left <= group.entries.size())
            return {&group, &group.entries[left - 1]};
        left -= 1 + group.entries.size();
    }
    return {nullptr, nullptr};
}

BitwardenSheet::ReviewRow BitwardenSheet::Review::row(int index) const
{
    const auto [group, entry] = locate(index);
    if (entry)
        return {false, QString::fromStdString(entry->name), QString::fromStdString(entry->account)};
    if (group)
        return {true, group->title, {}};
    // An index past the last row gives an empty row.
    return {};
}

bool BitwardenSheet::Review::rowIsTitle(int index) const
{
    const auto [group, entry] = locate(index);
    return group && !entry;
}

bool BitwardenSheet::Review::rowHasAccount(int index) const
{
    const auto [group, entry] = locate(index);
    return entry && !entry->account.empty();
}

QString BitwardenSheet::primaryTitle() const
{
    if (pending)
        return Text::saveChanges();
    return working ? Text::reading() : Text::reviewImport();
}

bool BitwardenSheet::primaryEnabled(bool unlocked) const
{
    // With a pending import the button saves, which needs the session unlocked; otherwise it
    // reads, which needs a signed-in status and a secret.
    if (pending)
        return !working && unlocked;
    return !working && status && status->state != unauthenticated && !chosenSecret().isEmpty();
}

void BitwardenSheet::sessionLocked()
{
    pending.reset();
    importGeneration.reset();
}

bool BitwardenSheet::maySave(bool unlocked, qint64 generation)
{
    // The generation must equal the one recorded with the import, so an import cleared by
    // sessionLocked() can no longer be saved; any refusal sets the locked error text.
    if (pending && unlocked && importGeneration && *importGeneration == generation)
        return true;
    error = Text::locked();
    return false;
}

void BitwardenSheet::clearSecrets()
{
    password.clear();
    session.clear();
}

void BitwardenSheet::closed()
{
    // Closing drops the pending import, its generation and both secrets.
    pending.reset();
    importGeneration.reset();
    clearSecrets();
}
