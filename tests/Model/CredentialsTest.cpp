#include "Model/Credentials.h"

#include "System/Secrets.h"

#include "ManualPrompt.h"
#include "QtPrinters.h"
#include "TempHome.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>

// What the model knows of the accounts' secrets, over a keyring whose every request waits until the
// test answers it: the keyring may take as long as an open unlock prompt, and nothing is known or
// blocked meanwhile.

namespace {

using TestSupport::Prompt;

// One request to the keyring, answered by the test (a refusal: the answer's failure).
struct Request {
    QString what; // "read", "set" or "remove"
    QString key;
    Prompt prompt;
};

struct ManualKeyring {
    std::map<QString, QString> items;
    std::deque<std::unique_ptr<Request>> requests;

    Request* open(const QString& what, const QString& key)
    {
        requests.push_back(std::make_unique<Request>(Request{what, key, {}}));
        return requests.back().get();
    }

    // Answers the oldest open request for `key`.
    void answer(const QString& what, const QString& key, std::exception_ptr failure = nullptr)
    {
        for (auto& request : requests) {
            if (request->what == what && request->key == key && !request->prompt.answered) {
                request->prompt.answer(std::move(failure));
                return;
            }
        }
        ADD_FAILURE() << "no open " << what.toStdString() << " of " << key.toStdString();
    }

    int open(const QString& what) const
    {
        return int(std::count_if(requests.begin(), requests.end(), [&](const auto& request) {
            return request->what == what && !request->prompt.answered;
        }));
    }
};

QCoro::Task<std::optional<QString>> readAnswer(ManualKeyring* keyring, Request* request)
{
    co_await TestSupport::waitFor(&request->prompt);
    const auto found = keyring->items.find(request->key);
    co_return found == keyring->items.end() ? std::nullopt : std::optional<QString>(found->second);
}

QCoro::Task<void> setAnswer(ManualKeyring* keyring, Request* request, QString value)
{
    co_await TestSupport::waitFor(&request->prompt);
    keyring->items[request->key] = value;
}

QCoro::Task<void> removeAnswer(ManualKeyring* keyring, Request* request)
{
    co_await TestSupport::waitFor(&request->prompt);
    keyring->items.erase(request->key);
}

QCoro::Task<void> keep(QCoro::Task<void> task, std::exception_ptr* failure, bool* done)
{
    try {
        co_await task;
    } catch (...) {
        *failure = std::current_exception();
    }
    *done = true;
}

class CredentialsTest : public testing::Test {
protected:
    CredentialsTest()
        : credentials(Credentials::Keyring{
              [this](QString key) { return readAnswer(&keyring, keyring.open("read", key)); },
              [this](QString value, QString key) {
                  return setAnswer(&keyring, keyring.open("set", key), std::move(value));
              },
              [this](QString key) { return removeAnswer(&keyring, keyring.open("remove", key)); },
              {},
              {},
          })
    {
        plain.user = "Ann@Example.org";
        plain.host = "imap.example.org";
        google = plain;
        google.user = "bob@gmail.com";
        google.host = "imap.gmail.com";
        google.googleSignIn = true;
    }

    // Starts a write and keeps it; `done` and `failure` tell how it ended.
    void start(QCoro::Task<void> task)
    {
        tasks.push_back(keep(std::move(task), &failure, &done));
    }

    QString token(const MailAccount& account) const { return account.credentialKey() + MailAccount::googleSuffix; }

    ManualKeyring keyring;
    Credentials credentials;
    MailAccount plain;
    MailAccount google;
    std::vector<QCoro::Task<void>> tasks;
    std::exception_ptr failure;
    bool done = false;
};

TEST_F(CredentialsTest, NothingIsKnownUntilTheKeyringAnswers)
{
    keyring.items[plain.credentialKey()] = "app password";
    keyring.items[token(google)] = "refresh token";
    QSignalSpy changed(&credentials, &Credentials::changed);

    QCoro::Task<void> loading = credentials.load({plain, google});
    EXPECT_EQ(keyring.open("read"), 4) << "both keys of both accounts, asked at once";
    EXPECT_EQ(credentials.hasCredential(plain), std::nullopt);
    EXPECT_EQ(credentials.hasCredential(google), std::nullopt);

    // A Google account whose token is stored needs no answer about its password.
    keyring.answer("read", token(google));
    EXPECT_EQ(credentials.usesGoogle(google), true);
    EXPECT_EQ(credentials.hasCredential(google), true);
    EXPECT_EQ(credentials.hasCredential(plain), std::nullopt);

    keyring.answer("read", plain.credentialKey());
    EXPECT_EQ(credentials.hasCredential(plain), true) << "a password alone is enough";
    keyring.answer("read", token(plain));
    EXPECT_EQ(credentials.usesGoogle(plain), false) << "no Google flag, whatever is stored";
    EXPECT_FALSE(loading.isReady()) << "one answer is still out";
    keyring.answer("read", google.credentialKey());
    EXPECT_TRUE(loading.isReady());
    EXPECT_EQ(credentials.passwordStored(google), false);
    EXPECT_EQ(changed.count(), 4);

    // What is known is not asked again.
    QCoro::Task<void> again = credentials.load({plain, google});
    EXPECT_TRUE(again.isReady());
    EXPECT_EQ(keyring.open("read"), 0);
}

TEST_F(CredentialsTest, AWriteOvertakesAReadStillOut)
{
    QCoro::Task<void> loading = credentials.load({plain});
    start(credentials.set("new password", plain.credentialKey()));
    EXPECT_EQ(credentials.passwordStored(plain), std::nullopt) << "not known before the keyring took it";

    keyring.answer("set", plain.credentialKey());
    EXPECT_TRUE(done);
    EXPECT_FALSE(failure);
    EXPECT_EQ(credentials.passwordStored(plain), true);

    // The read asked before the write comes back late, with what it found then.
    keyring.items.erase(plain.credentialKey());
    keyring.answer("read", plain.credentialKey());
    EXPECT_EQ(credentials.passwordStored(plain), true) << "the write has the last word";
    keyring.answer("read", token(plain));
    EXPECT_TRUE(loading.isReady());
}

TEST_F(CredentialsTest, RemovalsAndFailedWrites)
{
    keyring.items[plain.credentialKey()] = "app password";
    QCoro::Task<void> loading = credentials.load({plain});
    keyring.answer("read", plain.credentialKey());
    keyring.answer("read", token(plain));

    // A refused write changes nothing that was known.
    start(credentials.set("other", plain.credentialKey()));
    keyring.answer("set", plain.credentialKey(),
                   std::make_exception_ptr(Secrets::Failure(Secrets::Code::interactionNotAllowed)));
    ASSERT_TRUE(done);
    ASSERT_TRUE(failure);
    EXPECT_EQ(credentials.passwordStored(plain), true);

    done = false;
    failure = nullptr;
    start(credentials.remove(plain.credentialKey()));
    keyring.answer("remove", plain.credentialKey());
    ASSERT_TRUE(done);
    EXPECT_FALSE(failure);
    EXPECT_EQ(credentials.passwordStored(plain), false);
    EXPECT_EQ(credentials.hasCredential(plain), false);

    // A refused removal leaves the item's fate open: it is asked about again.
    keyring.items[token(plain)] = "left over";
    done = false;
    start(credentials.remove(token(plain)));
    keyring.answer("remove", token(plain),
                   std::make_exception_ptr(Secrets::Failure(Secrets::Code::cancelled)));
    ASSERT_TRUE(done);
    ASSERT_TRUE(failure);
    EXPECT_EQ(credentials.googleTokenStored(plain), std::nullopt);
    EXPECT_EQ(keyring.open("read"), 1);
    keyring.answer("read", token(plain));
    EXPECT_EQ(credentials.googleTokenStored(plain), true);
}

// The .env import's blocking calls, run in line here over a map that another writer (the settings
// window's Save, another import) changes as the import's fourth write fails: then every key the
// import touched counts as it last found or left it, a key its take-back left to the other writer
// included.
TEST(CredentialsImport, KeysCountAsTheImportLastFoundOrLeftThem)
{
    TempHome home;
    const auto key = [](const QString& local) { return local + "@example.org@imap.example.org"; };
    std::map<QString, QString> items = {{key("returning"), "held before"}};
    int sets = 0;
    const EnvImport::Keyring blocking{
        [&](const QString& value, const QString& itemKey) {
            if (++sets == 4) {
                items.erase(key("returning"));
                items[key("brand.new")] = "typed in the settings";
                throw Secrets::Failure(Secrets::Code::interactionNotAllowed);
            }
            items[itemKey] = value;
        },
        [&](const QString& itemKey) {
            const auto found = items.find(itemKey);
            return found == items.end() ? std::nullopt : std::optional<QString>(found->second);
        },
        [&](const QString& itemKey) { items.erase(itemKey); },
    };
    Credentials credentials(Credentials::Keyring{
        {},
        {},
        {},
        [](std::function<void()> job) -> QCoro::Task<void> {
            job();
            co_return;
        },
        blocking,
    });
    const QString path = home.filePath("mail.env");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("A_USER=returning@example.org\nA_PASS=new one\n"
               "B_USER=brand.new@example.org\nB_PASS=brand new\n"
               "C_USER=fresh@example.org\nC_PASS=fresh\n"
               "D_USER=never@example.org\nD_PASS=never written\n");
    file.close();

    bool failed = false;
    const auto run = [&]() -> QCoro::Task<void> {
        try {
            co_await credentials.importEnv(path, {});
        } catch (const Secrets::Failure&) {
            failed = true;
        }
    };
    QCoro::Task<void> importing = run();
    ASSERT_TRUE(failed);

    EXPECT_EQ(items, (std::map<QString, QString>{{key("brand.new"), "typed in the settings"}}));
    EXPECT_EQ(credentials.stored(key("returning")), false) << "removed by the other writer";
    EXPECT_EQ(credentials.stored(key("brand.new")), true) << "stored by the other writer";
    EXPECT_EQ(credentials.stored(key("fresh")), false) << "taken back";
    EXPECT_EQ(credentials.stored(key("never")), false) << "never written";
}

} // namespace
