#include "EnvImport.h"

#include "System/RegularFile.h"
#include "System/Secrets.h"
#include "Values/Characters.h"

#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>


namespace EnvImport {

namespace {

// A .env file is a few lines; anything far larger is not one (or a pipe that never ends).
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

const QString kClientId = QStringLiteral("GOOGLE_CLIENT_ID");
const QString kClientSecret = QStringLiteral("GOOGLE_CLIENT_SECRET");
const QString kUserSuffix = QStringLiteral("_USER");

// Blanks, tabs and the other Unicode space separators; never a line break.
bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// The text without the characters at either end for which `edge` holds.
template <typename Edge> QString trimmed(const QString& text, Edge edge)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && edge(text.at(start))) {
        ++start;
    }
    while (end > start && edge(text.at(end - 1))) {
        --end;
    }
    return text.mid(start, end - start);
}

QString trimmedHorizontally(const QString& text)
{
    return trimmed(text, isHorizontalSpace);
}

// Quotes and blanks, as many as there are in any mix; a tab stays.
QString trimmedValue(const QString& text)
{
    return trimmed(text, [](QChar c) { return c == u'"' || c == u'\'' || c == u' '; });
}

QString readFile(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const auto failure = [&](const QString& reason) {
        return ReadFailure(
            reason.isEmpty()
                ? QStringLiteral("The file “%1” couldn’t be opened.").arg(name)
                : QStringLiteral("The file “%1” couldn’t be opened because %2.").arg(name, reason));
    };
    // A pipe the shell hands over (`--import-env <(command)`) is read; a FIFO or device is not.
    RegularFile file = RegularFile::open(path, RegularFile::Pipes::ownAllowed);
    switch (file.problem()) {
    case RegularFile::Problem::none:
        break;
    case RegularFile::Problem::missing:
        throw failure(QStringLiteral("there is no such file"));
    case RegularFile::Problem::denied:
        throw failure(QStringLiteral("you don’t have permission to view it"));
    case RegularFile::Problem::notRegular:
        throw failure(QStringLiteral("it is not a regular file"));
    case RegularFile::Problem::failed:
        throw failure({});
    }
    const std::optional<QByteArray> read = file.read(kMaxFileBytes + 1);
    if (!read) {
        throw failure({});
    }
    const QByteArray& bytes = *read;
    if (bytes.size() > kMaxFileBytes) {
        throw failure(QStringLiteral("it is too large"));
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw ReadFailure(
            QStringLiteral("The file “%1” couldn’t be opened using text encoding Unicode (UTF-8).")
                .arg(name));
    }
    return text;
}

// Puts the keyring back as it was before this run for the keys of accounts the run added, except
// those in `kept`: the old value where there was one, no item where there was none. A key that no
// longer holds what this run stored there is left alone: another writer (the settings window's
// Save, another import) has stored or removed something since, and that has the last word. Best
// effort: the import has failed already, or its accounts were not listed, and that is what the
// caller reports.
void takeBack(const std::vector<Written::Item>& items, const QSet<QString>& kept, const Keyring& keyring)
{
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
        if (kept.contains(item->key)) {
            continue;
        }
        try {
            putBack(
                item->key, item->before ? &*item->before : nullptr,
                [&](QStringView now) {
                    return std::any_of(item->stored.begin(), item->stored.end(),
                                       [&](const SecretBuffer& stored) { return stored.view() == now; });
                },
                keyring);
        } catch (const Secrets::Failure&) {
        }
    }
}

} // namespace

Keyring Keyring::system()
{
    return {
        [](const QString& value, const QString& key) { Secrets::setBlocking(value, key); },
        [](const QString& key) { return Secrets::readBlocking(key); },
        [](const QString& key) { Secrets::removeBlocking(key); },
    };
}

bool putBack(const QString& key, const SecretBuffer* before, const std::function<bool(QStringView now)>& ours,
             const Keyring& keyring)
{
    std::optional<QString> now = keyring.read(key);
    const auto zeroNow = qScopeGuard([&now] {
        if (now) {
            SecretBuffer::wipe(*now);
        }
    });
    if (!now || !ours(*now)) {
        return now.has_value();
    }
    if (!before) {
        keyring.remove(key);
        return false;
    }
    QString old = before->view().toString();
    const auto zeroOld = qScopeGuard([&old] { SecretBuffer::wipe(old); });
    keyring.set(old, key);
    return true;
}

std::vector<std::pair<QString, QString>> entries(const QString& text)
{
    std::vector<std::pair<QString, QString>> result;
    QHash<QString, std::size_t> index;
    for (QString line : text.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        line = trimmedHorizontally(line);
        if (line.startsWith(u'#')) {
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            continue;
        }
        QString key = line.left(equals);
        key.remove(QStringLiteral("export "));
        key = trimmedHorizontally(key);
        QString value = trimmedValue(line.mid(equals + 1));
        if (const auto found = index.constFind(key); found != index.constEnd()) {
            result[*found].second = std::move(value);
        } else {
            index.insert(key, result.size());
            result.emplace_back(std::move(key), std::move(value));
        }
    }
    return result;
}

int importCredentials(const QString& path, std::vector<MailAccount>& accounts)
{
    return importCredentials(path, accounts, Keyring::system());
}

int importCredentials(const QString& path, std::vector<MailAccount>& accounts, const Keyring& keyring)
{
    Written written;
    return importCredentials(path, accounts, keyring, written);
}

void takeBack(const Written& written, const std::vector<MailAccount>& listed, const Keyring& keyring)
{
    QSet<QString> used;
    for (const MailAccount& account : listed) {
        used.insert(account.credentialKey());
    }
    takeBack(written.items, used, keyring);
}

int importCredentials(const QString& path, std::vector<MailAccount>& accounts, const Keyring& keyring,
                      Written& written)
{
    const std::vector<std::pair<QString, QString>> list = entries(readFile(path));
    QHash<QString, QString> values;
    for (const auto& [key, value] : list) {
        values.insert(key, value);
    }

    const QString clientId = values.value(kClientId);
    const QString clientSecret = values.value(kClientSecret);
    if (!clientId.isEmpty() && !clientSecret.isEmpty()) {
        keyring.set(clientId, Secrets::Key::googleClientId);
        keyring.set(clientSecret, Secrets::Key::googleClientSecret);
    }

    std::vector<MailAccount> updated = accounts;
    const std::size_t existing = updated.size();
    // Every account's key, and the accounts of each lower-cased user in list order, worked out once:
    // a file of many thousand addresses is then read in time that grows with its size alone.
    std::vector<QString> credentialKeys;
    QHash<QString, std::vector<std::size_t>> byUser;
    const auto index = [&](std::size_t i) {
        credentialKeys.push_back(updated[i].credentialKey());
        byUser[Characters::lowercased(updated[i].user)].push_back(i);
    };
    credentialKeys.reserve(updated.size());
    for (std::size_t i = 0; i < updated.size(); ++i) {
        index(i);
    }
    // What the keys of added accounts held before this run first wrote them, and what it wrote.
    std::vector<Written::Item> items;
    QHash<QString, std::size_t> remembered;
    int count = 0;
    try {
        for (const auto& [key, user] : list) {
            if (!key.endsWith(kUserSuffix) || !user.contains(u'@')) {
                continue;
            }
            const QString prefix = key.chopped(kUserSuffix.size());
            const auto pass = values.constFind(prefix + QStringLiteral("_PASS"));
            const auto password = values.constFind(prefix + QStringLiteral("_PASSWORD"));
            if (pass == values.constEnd() && password == values.constEnd()) {
                continue;
            }
            const QString secret = pass != values.constEnd() ? *pass : *password;
            if (secret.isEmpty()) {
                continue;
            }
            const QString wanted = Characters::lowercased(user);
            if (!byUser.contains(wanted)) {
                updated.push_back(MailAccount::guess(user));
                index(updated.size() - 1);
            }
            for (const std::size_t i : *byUser.constFind(wanted)) {
                const QString& credentialKey = credentialKeys[i];
                if (i >= existing) {
                    auto found = remembered.constFind(credentialKey);
                    if (found == remembered.constEnd()) {
                        Written::Item item{credentialKey, std::nullopt, {}};
                        try {
                            if (std::optional<QString> old = keyring.read(credentialKey)) {
                                item.before = SecretBuffer::adopt(std::move(*old));
                            }
                        } catch (const Secrets::Failure&) {
                            // Unreadable: nothing can be restored, so taking back removes the item.
                        }
                        found = remembered.insert(credentialKey, items.size());
                        items.push_back(std::move(item));
                    }
                    // Counted as stored before the write: a write that fails may still have landed.
                    std::vector<SecretBuffer>& stored = items[*found].stored;
                    if (stored.empty() || stored.back().view() != secret) {
                        stored.emplace_back(secret);
                    }
                }
                keyring.set(secret, credentialKey);
                ++count;
            }
        }
    } catch (const Secrets::Failure&) {
        takeBack(items, {}, keyring);
        throw;
    }
    accounts = std::move(updated);
    written.items = std::move(items);
    return count;
}

} // namespace EnvImport
