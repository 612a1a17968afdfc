/*
 * Keeps the list of IMAP accounts as one JSON array in the preferences, checks each record field
 * by field as it is read back, and works out an account's credential from the keyring. Each
 * credential query copies the account into a free coroutine, so nothing refers to the caller's
 * object once it first waits. Those coroutines reach the Google sign-in only through the hooks
 * kept in signInHooks(), which setGoogleSignIn() fills. guess() builds a new record from an e-mail
 * address alone.
 */
#include "MailAccount.h"

#include "IMAPError.h"
#include "Values/Characters.h"
#include "Values/Defaults.h"
#include "Values/Prefs.h"
#include "System/Secrets.h"

#include <VarnoletCore/Text.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// The first character (grapheme cluster) upper-cased, the rest lower-cased.
QString capitalised(const QString& word)
{
    // Works on UTF-8 bytes; the first grapheme's byte length splits the rest, so "mail" gives "M"
    // + "ail" = "Mail".
    const std::string utf8 = word.toStdString();
    const std::string first = VarnoletCore::Text::prefix(utf8, 1);
    return QString::fromStdString(VarnoletCore::Text::uppercased(first) +
                                  VarnoletCore::Text::lowercased(utf8.substr(first.size())));
}

// A stored secret; a failed read counts as an absent item.
QCoro::Task<std::optional<QString>> readSecret(QString key)
{
    // Only Secrets::Failure is swallowed; any other exception from the read still propagates.
    try {
        std::optional<QString> secret = co_await Secrets::read(std::move(key));
        co_return secret;
    } catch (const Secrets::Failure&) {
        co_return std::nullopt;
    }
}

// One function-local instance shared by every account; its functions stay empty until
// setGoogleSignIn() runs.
MailAccount::GoogleSignIn& signInHooks()
{
    static MailAccount::GoogleSignIn signIn;
    return signIn;
}

// Prefers the failure the sign-in hook builds, so callers can classify it as a token failure;
// without a hook it throws an IMAPError instead.
[[noreturn]] void failToken(const QString& detail)
{
    if (signInHooks().tokenFailure) {
        std::rethrow_exception(signInHooks().tokenFailure(detail));
    }
    throw IMAPError::notSent(
        QStringLiteral("Google refused the token (%1). Sign in with Google again.").arg(detail));
}

// auth() of a copy, so the coroutine owns everything it reads after it first waits.
QCoro::Task<IMAPAuth> authOf(MailAccount account)
{
    // Only an engaged, true flag counts; a flagged account whose refresh token is absent falls
    // through to the stored password.
    if (account.googleSignIn == true) {
        const std::optional<QString> refresh =
            co_await readSecret(account.credentialKey() + MailAccount::googleSuffix);
        if (refresh) {
            if (!signInHooks().accessToken) {
                failToken(QStringLiteral("no sign-in"));
            }
            const QString token = co_await signInHooks().accessToken(*refresh);
            co_return IMAPAuth::oauth(token);
        }
    }
    // No secret at all ends in the same token failure as a refused exchange, with the detail "no
    // password".
    const std::optional<QString> password = co_await readSecret(account.credentialKey());
    if (password) {
        co_return IMAPAuth::password(*password);
    }
    failToken(QStringLiteral("no password"));
}

QCoro::Task<bool> hasCredentialOf(MailAccount account)
{
    // A Google account counts as having a credential without any read of the password key.
    const bool google = co_await account.usesGoogle();
    if (google) {
        co_return true;
    }
    const std::optional<QString> password = co_await readSecret(account.credentialKey());
    co_return password.has_value();
}

QCoro::Task<bool> usesGoogleOf(MailAccount account)
{
    // Both an absent flag and false mean no, before the keyring is touched.
    if (account.googleSignIn != true) {
        co_return false;
    }
    const std::optional<QString> token = co_await readSecret(account.credentialKey() + MailAccount::googleSuffix);
    co_return token.has_value();
}

std::optional<MailAccount> accountFrom(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue label = object.value(QLatin1String("label"));
    const QJsonValue host = object.value(QLatin1String("host"));
    const QJsonValue port = object.value(QLatin1String("port"));
    const QJsonValue user = object.value(QLatin1String("user"));
    const QJsonValue enabled = object.value(QLatin1String("enabled"));
    const QJsonValue google = object.value(QLatin1String("googleSignIn"));
    // Every field must have its exact JSON type; googleSignIn alone may be missing or null.
    if (!id.isString() || !label.isString() || !host.isString() || !port.isDouble() || !user.isString() ||
        !enabled.isBool() || !(google.isUndefined() || google.isNull() || google.isBool())) {
        return std::nullopt;
    }
    // The canonical form only: 36 characters with hyphens, either letter case.
    const QString idText = id.toString();
    const QUuid uuid = QUuid::fromString(idText);
    // The length test rejects the braced form, which QUuid::fromString would otherwise accept.
    if (idText.size() != 36 || (uuid.isNull() && idText != QUuid().toString(QUuid::WithoutBraces))) {
        return std::nullopt;
    }
    // A whole number that fits a 64-bit integer; 993.5 or 1e300 is the wrong type.
    const double number = port.toDouble();
    // The bound stays below 2^53 (about 9.007e15), so the double still holds the integer exactly
    // before the cast.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e15) {
        return std::nullopt;
    }
    MailAccount account;
    account.id = uuid;
    account.label = label.toString();
    account.host = host.toString();
    account.port = static_cast<qint64>(number);
    account.user = user.toString();
    account.enabled = enabled.toBool();
    // A missing or null flag leaves googleSignIn empty, and encode() then omits it again.
    if (google.isBool()) {
        account.googleSignIn = google.toBool();
    }
    return account;
}

} // namespace

QString MailAccount::sourceKey() const
{
    // Upper case without braces; the reader accepts either case, so the text round-trips.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString MailAccount::credentialKey() const
{
    return Characters::lowercased(user) + u'@' + Characters::lowercased(host);
}

QByteArray MailAccount::encode(const std::vector<MailAccount>& accounts)
{
    QJsonArray list;
    for (const MailAccount& account : accounts) {
        QJsonObject object{
            {QLatin1String("id"), account.sourceKey()}, {QLatin1String("label"), account.label},
            {QLatin1String("host"), account.host},      {QLatin1String("port"), account.port},
            {QLatin1String("user"), account.user},      {QLatin1String("enabled"), account.enabled},
        };
        // The flag is written only when set, so an explicit false survives a round trip and an
        // absent one stays absent.
        if (account.googleSignIn) {
            object.insert(QLatin1String("googleSignIn"), *account.googleSignIn);
        }
        list.append(object);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

std::vector<MailAccount> MailAccount::decode(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    std::vector<MailAccount> accounts;
    // A parse error or any top-level value other than an array counts as an empty list.
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return accounts;
    }
    // One damaged record must not cost the others: it is skipped, and since load() never writes,
    // the stored bytes survive until the user's next change.
    for (const QJsonValue& value : document.array()) {
        if (auto account = accountFrom(value)) {
            accounts.push_back(*account);
        }
    }
    return accounts;
}

std::vector<MailAccount> MailAccount::load()
{
    return load(Defaults::standard());
}

std::vector<MailAccount> MailAccount::load(const Defaults& store)
{
    // A missing preference returns an empty list without calling decode().
    const std::optional<QByteArray> stored = store.data(Prefs::Key::mailAccounts);
    if (!stored) {
        return {};
    }
    return decode(*stored);
}

void MailAccount::save(const std::vector<MailAccount>& accounts)
{
    save(accounts, Defaults::standard());
}

void MailAccount::save(const std::vector<MailAccount>& accounts, Defaults& store)
{
    store.set(Prefs::Key::mailAccounts, encode(accounts));
}

void MailAccount::update(Defaults& store, ListChange change)
{
    store.update(Prefs::Key::mailAccounts, [change = std::move(change)](const QVariant& stored) {
        // A value that is not a byte array, such as a missing key, hands `change` an empty list.
        const std::vector<MailAccount> list = stored.typeId() == QMetaType::QByteArray
                                                  ? decode(stored.toByteArray())
                                                  : std::vector<MailAccount>();
        // The lambda runs inside store.update(), so `change` sees the list as read at that moment.
        return QVariant(encode(change(list)));
    });
}

std::vector<MailAccount> MailAccount::withAdded(std::vector<MailAccount> list, const std::vector<MailAccount>& added)
{
    // Sets, not a scan of the list per account: an import may add many thousand.
    QSet<QUuid> ids;
    QSet<QString> keys;
    for (const MailAccount& account : list) {
        ids.insert(account.id);
        keys.insert(account.credentialKey());
    }
    for (const MailAccount& account : added) {
        const QString key = account.credentialKey();
        // The sets grow as accounts are taken, so a duplicate within `added` itself is dropped
        // too.
        if (!ids.contains(account.id) && !keys.contains(key)) {
            ids.insert(account.id);
            keys.insert(key);
            list.push_back(account);
        }
    }
    return list;
}

MailAccount MailAccount::guess(const QString& address)
{
    const QStringList pieces = address.split(u'@', Qt::SkipEmptyParts);
    const QString domain = pieces.isEmpty() ? QString() : Characters::lowercased(pieces.last());

    MailAccount account;
    account.id = QUuid::createUuid();
    if (domain == QLatin1String("gmail.com") || domain == QLatin1String("googlemail.com")) {
        account.label = QStringLiteral("Gmail");
        account.host = googleIMAPHost;
    } else {
        const QStringList labels = domain.split(u'.', Qt::SkipEmptyParts);
        // A domain of only dots or an empty one has no labels, so the domain text itself becomes
        // the label.
        account.label = labels.isEmpty() ? domain : capitalised(labels.first());
        account.host = QStringLiteral("imap.") + domain;
    }
    account.port = 993;
    account.user = address;
    account.enabled = true;
    return account;
}

QCoro::Task<bool> MailAccount::hasCredential() const
{
    // Hands over a copy, so the task may outlive this object.
    return hasCredentialOf(*this);
}

QCoro::Task<bool> MailAccount::usesGoogle() const
{
    return usesGoogleOf(*this);
}

bool MailAccount::hasCredential(bool passwordStored, bool googleTokenStored) const
{
    // The token counts only when the account is flagged for Google; otherwise only the password
    // decides.
    return usesGoogle(googleTokenStored) || passwordStored;
}

bool MailAccount::usesGoogle(bool googleTokenStored) const
{
    return googleSignIn == true && googleTokenStored;
}

QCoro::Task<IMAPAuth> MailAccount::auth() const
{
    return authOf(*this);
}

void MailAccount::setGoogleSignIn(GoogleSignIn signIn)
{
    // Replaces the hooks for every later auth() of any account.
    signInHooks() = std::move(signIn);
}
