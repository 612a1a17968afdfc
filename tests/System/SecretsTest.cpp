// Before any Qt header: GLib names a struct member "signals", which Qt defines as a macro.
#include <libsecret/secret.h>

#include "System/Secrets.h"

#include "NonRegularFiles.h"
#include "QtPrinters.h"
#include "SecretFailure.h"
#include "SecretScan.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

// Runs against the gnome-keyring of the test environment's private session bus, never the user's.
// Keys carry a fresh UUID, so tests sharing that keyring cannot meet.

namespace {

// The attributes of a key as any Secret Service client would write them, with no schema name.
GHashTable* attributesOf(const QByteArray& account)
{
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup("service"), g_strdup("com.tolvane.varnolet"));
    g_hash_table_insert(attributes, g_strdup("account"), g_strdup(account.constData()));
    return attributes;
}

QString uniqueKey(const QString& user = "user")
{
    return user + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "@imap.example.test";
}

// Stores raw bytes under a key as another program would: no schema, not through Secrets.
void storeRaw(const QString& key, const QByteArray& bytes)
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    ASSERT_NE(service, nullptr) << error->message;
    const QByteArray account = key.toUtf8();
    GHashTable* attributes = attributesOf(account);
    SecretValue* value = secret_value_new(bytes.constData(), bytes.size(), "application/octet-stream");
    const gboolean stored = secret_service_store_sync(service, nullptr, attributes, SECRET_COLLECTION_DEFAULT,
                                                      "raw", value, nullptr, &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    ASSERT_TRUE(stored) << error->message;
}

int itemCount(const QString& key)
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    const QByteArray account = key.toUtf8();
    GHashTable* attributes = attributesOf(account);
    GList* items =
        secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    const int count = int(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    return count;
}

TEST(SecretsStore, SetUpdatesInPlaceReadsAndDeletes)
{
    const QString key = uniqueKey();
    EXPECT_EQ(Secrets::readBlocking(key), std::nullopt);

    Secrets::setBlocking("first", key);
    EXPECT_EQ(Secrets::readBlocking(key), QString("first"));
    Secrets::setBlocking("second", key);
    EXPECT_EQ(Secrets::readBlocking(key), QString("second"));
    EXPECT_EQ(itemCount(key), 1);

    Secrets::removeBlocking(key);
    EXPECT_EQ(Secrets::readBlocking(key), std::nullopt);
    EXPECT_EQ(itemCount(key), 0);
    EXPECT_NO_THROW(Secrets::removeBlocking(key)) << "deleting an absent item is no error";
}

// A request queued just before the process ends (a sheet's take-back at quit) is still carried
// out: the child queues a removal and exits at once.
TEST(SecretsStore, RequestQueuedAtExitIsCarriedOut)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One key for the child too, which runs this test again from its start.
    const QString key = QStringLiteral("queued-at-exit@imap.example.test");
    Secrets::setBlocking("taken back at exit", key);
    EXPECT_EXIT(
        {
            QCoro::Task<void> removing = Secrets::remove(key);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(Secrets::readBlocking(key), std::nullopt);
    Secrets::removeBlocking(key);
}

TEST(SecretsStore, KeysAreCaseSensitive)
{
    const QString key = uniqueKey("bob");
    Secrets::setBlocking("pw", key);
    EXPECT_EQ(Secrets::readBlocking(key.toUpper()), std::nullopt);
    Secrets::removeBlocking(key.toUpper());
    EXPECT_EQ(Secrets::readBlocking(key), QString("pw")) << "deleting another case left the item alone";
    Secrets::removeBlocking(key);
}

TEST(SecretsStore, ValuesRoundTripExactly)
{
    const QString values[] = {
        QString(""),
        QString::fromUtf8("p\xC3\xA4ss w\xC3\xB6rd \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"),
        QString::fromUtf8("\xEF\xBB\xBFleading byte-order mark"),
        QString("line one\nline two\t"),
        QString(QChar(0)) + "after a NUL",
    };
    const QString key = uniqueKey();
    for (const QString& value : values) {
        Secrets::setBlocking(value, key);
        const std::optional<QString> back = Secrets::readBlocking(key);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, value);
    }
    Secrets::removeBlocking(key);
}

TEST(SecretsStore, FindsItemsStoredByOtherPrograms)
{
    const QString key = uniqueKey();
    storeRaw(key, "from elsewhere");
    EXPECT_EQ(Secrets::readBlocking(key), QString("from elsewhere"));
    Secrets::setBlocking("updated", key);
    EXPECT_EQ(Secrets::readBlocking(key), QString("updated"));
    EXPECT_EQ(itemCount(key), 1);
    Secrets::removeBlocking(key);
    EXPECT_EQ(itemCount(key), 0);
}

TEST(SecretsStore, BytesThatAreNotUtf8FailToDecode)
{
    const QString key = uniqueKey();
    storeRaw(key, QByteArray("\xFF\xFEpass\xC3", 7));
    EXPECT_EQ(failureOf([&] { Secrets::readBlocking(key); }), Secrets::Code::decode);
    Secrets::removeBlocking(key);
}

TEST(SecretsFailure, ReadsAsItsStatus)
{
    const struct {
        Secrets::Status status;
        const char* message;
    } cases[] = {
        {-26275, "The Keychain request failed (-26275)."},
        {1, "The Keychain request failed (1)."},
        {0, "The Keychain request failed (0)."},
        {-2147483647 - 1, "The Keychain request failed (-2147483648)."},
    };
    for (const auto& row : cases) {
        const Secrets::Failure failure(row.status);
        EXPECT_EQ(failure.message(), QString(row.message));
        EXPECT_STREQ(failure.what(), row.message);
        EXPECT_EQ(failure.status(), row.status);
    }
}

// The injectable writes: update first, add only when update found nothing; the UTF-8 copy they
// were handed is zeroed once the call returns (no copy of it is left in the process's memory).
TEST(SecretsSet, AddsOnlyWhenUpdateFindsNothing)
{
    const struct {
        const char* name;
        Secrets::Status update;
        Secrets::Status add;
        bool addCalled;
        Secrets::Status thrown;
    } cases[] = {
        {"UpdateSucceeds", 0, 0, false, 0},
        {"NotFoundThenAdded", -25300, 0, true, 0},
        {"NotFoundThenAddFails", -25300, -25308, true, -25308},
        {"AddAlsoNotFound", -25300, -25300, true, -25300},
        {"UpdateFailsOtherwise", -25308, 0, false, -25308},
        {"PositiveStatus", 1, 0, false, 1},
    };
    const SecretScan::Scratch scratch;
    const SecretScan::Secret secret = SecretScan::makeSecret(scratch);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The writes compare what they are handed in place and keep no copy, so that any UTF-8
        // copy the scan finds afterwards is one the call left behind.
        std::vector<QString> updateKeys, addKeys;
        int updatesWithSecret = 0;
        int addsWithSecret = 0;
        const auto holdsSecret = [&](const QByteArray& data) {
            return std::string_view(data.constData(), std::size_t(data.size())) == secret.utf8;
        };
        const auto update = [&](const QString& key, const QByteArray& data) {
            updateKeys.push_back(key);
            updatesWithSecret += holdsSecret(data) ? 1 : 0;
            return row.update;
        };
        const auto add = [&](const QString& key, const QByteArray& data) {
            addKeys.push_back(key);
            addsWithSecret += holdsSecret(data) ? 1 : 0;
            return row.add;
        };
        EXPECT_EQ(failureOf([&] { Secrets::setBlocking(secret.typed, "k@h", update, add); }), row.thrown);
        ASSERT_EQ(updateKeys.size(), 1u);
        EXPECT_EQ(updateKeys[0], "k@h");
        EXPECT_EQ(updatesWithSecret, 1);
        EXPECT_EQ(addKeys.size(), row.addCalled ? 1u : 0u);
        EXPECT_EQ(addsWithSecret, row.addCalled ? 1 : 0);
        if (row.addCalled) {
            EXPECT_EQ(addKeys[0], "k@h");
        }
        EXPECT_EQ(SecretScan::scan(scratch, secret).utf8, 0) << "the UTF-8 copy was not zeroed";
    }
}

TEST(SecretsKeys, MailCredentialKeys)
{
    const struct {
        const char* key;
        bool mail;
    } cases[] = {
        {"bob@imap.example.com", true},
        {"bob@imap.example.com#google", true},
        {"bob@example.com@imap.example.com", true},
        {"\xC3\xA9mile@imap.example.fr", true},
        {"bitwarden.codes", false},
        {"google.client-id", false},
        {"google.client-secret", false},
        {"Bob@imap.example.com", false},
        {"bob@IMAP.example.com", false},
        {"@imap.example.com", false},
        {"bob@", false},
        {"bob@#google", false},
        {"bob@host#other", false},
        {"bob@host/path", false},
        {"bob smith@host", false},
        {"bob@host\n", false},
        {"", false},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(Secrets::isMailCredentialKey(QString::fromUtf8(row.key)), row.mail) << row.key;
    }
}

class Migration : public testing::Test {
protected:
    TempHome home;
    std::vector<QString> logged;
    std::vector<QString> written;
    std::function<void(const char*)> log = [this](const char* line) {
        logged.emplace_back(line);
    };

    void writeFile(const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(home.filePath(".local/share/Varnolet")));
        QFile file(Secrets::legacyFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray fileContent() const
    {
        QFile file(Secrets::legacyFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The real writes, recording every key they are asked to store.
    Secrets::Write recordingUpdate()
    {
        return [this](const QString& key, const QByteArray& data) {
            written.push_back(key);
            return Secrets::systemUpdate(key, data);
        };
    }
    Secrets::Write recordingAdd()
    {
        return [this](const QString& key, const QByteArray& data) {
            written.push_back(key);
            return Secrets::systemAdd(key, data);
        };
    }
};

TEST_F(Migration, FileLivesInTheXdgDataFolder)
{
    EXPECT_EQ(Secrets::legacyFilePath(), home.filePath(".local/share/Varnolet/passwords.json"));
}

TEST_F(Migration, NothingToReadDoesNothing)
{
    EXPECT_EQ(Secrets::migrateFile(recordingUpdate(), recordingAdd(), log), Secrets::Migration::NoFile);
    EXPECT_TRUE(written.empty());
    EXPECT_TRUE(logged.empty());
}

// Any program of the user can put a FIFO where the file is looked for at every start: it is left
// alone at once, not waited on.
TEST_F(Migration, FifoIsNotWaitedFor)
{
    ASSERT_TRUE(QDir().mkpath(home.filePath(".local/share/Varnolet")));
    ASSERT_TRUE(TestSupport::makeFifo(Secrets::legacyFilePath()));
    EXPECT_EQ(Secrets::migrateFile(recordingUpdate(), recordingAdd(), log), Secrets::Migration::NoFile);
    EXPECT_TRUE(written.empty());
    EXPECT_TRUE(QFileInfo(Secrets::legacyFilePath()).exists());
}

TEST_F(Migration, FileThatIsNotAnObjectOfTextsStays)
{
    const QByteArray contents[] = {"not json", "[\"a\"]", "{\"a@b\": 5}", "{\"a@b\": \"pw\", \"c@d\": null}",
                                   ""};
    for (const QByteArray& content : contents) {
        writeFile(content);
        EXPECT_EQ(Secrets::migrateFile(recordingUpdate(), recordingAdd(), log),
                  Secrets::Migration::Unreadable)
            << content.constData();
        EXPECT_EQ(fileContent(), content);
    }
    EXPECT_TRUE(written.empty());
    EXPECT_TRUE(logged.empty());
}

TEST_F(Migration, EmptyObjectDeletesTheFile)
{
    writeFile("{}");
    EXPECT_EQ(Secrets::migrateFile(recordingUpdate(), recordingAdd(), log), Secrets::Migration::Moved);
    EXPECT_FALSE(QFile::exists(Secrets::legacyFilePath()));
}

TEST_F(Migration, MovesMailCredentialsOnlyAndDeletesTheFile)
{
    const QString password = uniqueKey("ann");
    const QString token = password + "#google";
    const QString existing = uniqueKey("cy");
    Secrets::setBlocking("old", existing);
    writeFile(QJsonDocument(QJsonObject{
                                {password, "pw-1"},
                                {token, "refresh-1"},
                                {existing, "new"},
                                {"bitwarden.codes", "[]"},
                                {"google.client-id", "planted"},
                                {"google.client-secret", "planted"},
                                {"Mixed@Case.Example", "x"},
                            })
                  .toJson());

    EXPECT_EQ(Secrets::migrateFile(recordingUpdate(), recordingAdd(), log), Secrets::Migration::Moved);
    EXPECT_TRUE(logged.empty());
    EXPECT_FALSE(QFile::exists(Secrets::legacyFilePath()));
    for (const QString& key : written) {
        EXPECT_TRUE(key == password || key == token) << key.toStdString();
    }
    EXPECT_EQ(Secrets::readBlocking(password), QString("pw-1"));
    EXPECT_EQ(Secrets::readBlocking(token), QString("refresh-1"));
    // The keyring's own item is newer than the file's.
    EXPECT_EQ(Secrets::readBlocking(existing), QString("old"));
    EXPECT_EQ(itemCount(existing), 1);
    for (const QString& key : {password, token, existing}) {
        Secrets::removeBlocking(key);
    }
}

// The file may outlive a migration (a folder that cannot be written) and be read again at every
// later start: what the keyring holds under a key is newer, and only a key it holds nothing under
// gets the file's value.
TEST_F(Migration, WhatTheKeyringHoldsIsNewerThanTheFile)
{
    const struct {
        const char* name;
        std::optional<QString> before; // in the keyring; the file holds "from the file"
        QString after;
        bool written;
    } cases[] = {
        {"nothing in the keyring", std::nullopt, "from the file", true},
        {"the same value", "from the file", "from the file", false},
        {"changed in the keyring since", "changed since", "changed since", false},
        {"an empty value stored since", "", "", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const QString key = uniqueKey();
        if (row.before) {
            Secrets::setBlocking(*row.before, key);
        }
        writeFile(QJsonDocument(QJsonObject{{key, "from the file"}}).toJson());
        written.clear();
        EXPECT_EQ(Secrets::migrateFile(recordingUpdate(), recordingAdd(), log), Secrets::Migration::Moved);
        EXPECT_EQ(Secrets::readBlocking(key), row.after);
        EXPECT_EQ(itemCount(key), 1);
        EXPECT_EQ(!written.empty(), row.written);
        EXPECT_FALSE(QFile::exists(Secrets::legacyFilePath()));
        Secrets::removeBlocking(key);
    }
    EXPECT_TRUE(logged.empty());
}

TEST_F(Migration, FailedWriteKeepsTheFileAndLogsOnce)
{
    const QString first = uniqueKey("a");
    const QString second = uniqueKey("b");
    const QByteArray content = QJsonDocument(QJsonObject{{first, "pw-a"}, {second, "pw-b"}}).toJson();
    writeFile(content);
    // The store refuses whichever key comes second; the order of the object is not ours to rely on.
    int adds = 0;
    const Secrets::Write add = [&](const QString& key, const QByteArray& data) {
        return ++adds == 2 ? Secrets::Code::interactionNotAllowed : Secrets::systemAdd(key, data);
    };

    EXPECT_EQ(Secrets::migrateFile(Secrets::systemUpdate, add, log), Secrets::Migration::Failed);
    EXPECT_EQ(fileContent(), content);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "Varnolet: moving passwords.json into the Keychain failed; retrying at next launch");
    EXPECT_EQ(int(Secrets::readBlocking(first).has_value()) + int(Secrets::readBlocking(second).has_value()), 1)
        << "the item written before the failure stays";

    // The next launch moves the one left; the one already stored stays as it is.
    EXPECT_EQ(Secrets::migrateFile(Secrets::systemUpdate, Secrets::systemAdd, log),
              Secrets::Migration::Moved);
    EXPECT_EQ(Secrets::readBlocking(first), QString("pw-a"));
    EXPECT_EQ(Secrets::readBlocking(second), QString("pw-b"));
    Secrets::removeBlocking(first);
    Secrets::removeBlocking(second);
}

TEST_F(Migration, UnverifiedWriteKeepsTheFile)
{
    const QString key = uniqueKey();
    const QByteArray content = QJsonDocument(QJsonObject{{key, "pw"}}).toJson();
    writeFile(content);
    // Writes that report success but store nothing: the read-back catches it.
    const Secrets::Write pretend = [](const QString&, const QByteArray&) {
        return Secrets::Code::success;
    };
    EXPECT_EQ(Secrets::migrateFile(pretend, pretend, log), Secrets::Migration::Failed);
    EXPECT_EQ(fileContent(), content);
    EXPECT_EQ(logged.size(), 1u);
}

} // namespace
