#include "Vault/VaultStorage.h"
#include "Vault/DeviceAuthentication.h"

#include "Values/Defaults.h"
#include "Values/Prefs.h"
#include "System/Secrets.h"

#include "Async.h"
#include "CaseNames.h"
#include "Outcome.h"
#include "PrivateBus.h"
#include "QtPrinters.h"
#include "RecordingClipboard.h"
#include "StandInAuthority.h"
#include "TempHome.h"

#include <QDBusConnection>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace {

using VarnoletCore::VaultCode;

const QString savedKey = QStringLiteral("bitwarden.codes");

VaultCode login(const std::string& id, const std::string& name,
                std::optional<std::string> username = std::nullopt)
{
    return VaultCode{id, name, std::move(username), std::nullopt, "JBSWY3DPEHPK3PXP"};
}

QCoro::Task<void> runUnlock(VaultSession* session, std::string* error)
{
    try {
        QCoro::Task<void> unlock = session->unlock();
        co_await unlock;
    } catch (const std::exception& failure) {
        *error = failure.what();
    }
}

// Stores raw bytes under the vault's key the way another program would, for items our own
// writer cannot produce (bytes that are not UTF-8).
bool storeRaw(const QByteArray& bytes)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("store"), QStringLiteral("--label=Varnolet test"), QStringLiteral("service"),
                QStringLiteral("com.tolvane.varnolet"), QStringLiteral("account"), savedKey});
    if (!tool.waitForStarted(5000)) {
        return false;
    }
    tool.write(bytes);
    tool.closeWriteChannel();
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// The application's session over the real keyring of the test environment, the preference store
// of a temporary home, a recording clipboard and a stand-in polkit that says yes.
class VaultStorageTest : public testing::Test {
protected:
    static void SetUpTestSuite() { bus = new PrivateBus; }
    static void TearDownTestSuite()
    {
        delete bus;
        bus = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(bus->address().isEmpty()) << bus->error().toStdString();
        ASSERT_TRUE(authority.serveOn(bus->address(), QStringLiteral("stand-in-authority")));
        Prefs::registerDefaults(defaults);
        Secrets::removeBlocking(savedKey);
        session = VaultStorage::session(defaults, clipboard,
                                        std::make_shared<DeviceAuthentication>(bus->address()));
    }

    void TearDown() override
    {
        session.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in-authority"));
        Secrets::removeBlocking(savedKey);
    }

    // "" when the unlock returned, else its error.
    std::string unlock()
    {
        std::string error;
        EXPECT_TRUE(TestSupport::awaitVoid(runUnlock(session.get(), &error)));
        return error;
    }

    static PrivateBus* bus;
    TempHome home;
    Defaults defaults{home.filePath(QStringLiteral("config/Varnolet.json"))};
    RecordingClipboard clipboard;
    StandInAuthority authority;
    std::unique_ptr<VaultSession> session;
};

PrivateBus* VaultStorageTest::bus = nullptr;

const QString importedAt = QString(Prefs::Key::vaultImportedAt);

TEST_F(VaultStorageTest, SavedCodesComeBackAtTheNextUnlock)
{
    // Nothing saved yet: the gate opens with no codes.
    ASSERT_EQ(unlock(), "");
    EXPECT_TRUE(session->isUnlocked());
    EXPECT_TRUE(session->codes().empty());
    EXPECT_EQ(session->vaultError(), "");

    const VaultSession::Codes codes{login("2", "Zulu"), login("1", "Alpha", "ada@example.com")};
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    TestSupport::settle(session->replace(codes));
    const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);

    EXPECT_EQ(Secrets::readBlocking(savedKey), QString::fromStdString(VaultCode::toJSON(codes)));
    const std::optional<QDateTime> stamp = defaults.date(importedAt);
    ASSERT_TRUE(stamp.has_value());
    EXPECT_LE(before, *stamp);
    EXPECT_GE(after, *stamp);

    session->lock();
    EXPECT_TRUE(session->codes().empty());
    ASSERT_EQ(unlock(), "");
    EXPECT_EQ(session->codes(), codes); // in stored order
}

TEST_F(VaultStorageTest, EmptyImportIsStoredAsAnEmptyList)
{
    ASSERT_EQ(unlock(), "");
    TestSupport::settle(session->replace({}));
    EXPECT_EQ(Secrets::readBlocking(savedKey), QStringLiteral("[]"));
    EXPECT_TRUE(defaults.contains(importedAt));
}

TEST_F(VaultStorageTest, BitwardenOffHidesTheSavedCodesWithoutReadingThem)
{
    Secrets::setBlocking(QStringLiteral("not the stored form"), savedKey);
    defaults.set(QString(Prefs::Key::bitwardenEnabled), false);
    ASSERT_EQ(unlock(), "");
    EXPECT_TRUE(session->isUnlocked());
    EXPECT_EQ(session->vaultError(), ""); // the damaged item was not read

    defaults.set(QString(Prefs::Key::bitwardenEnabled), true);
    session->lock();
    Secrets::setBlocking(QString::fromStdString(VaultCode::toJSON({login("1", "Alpha")})), savedKey);
    ASSERT_EQ(unlock(), "");
    EXPECT_EQ(session->codes().size(), 1u);
}

TEST_F(VaultStorageTest, EraseWithNothingSavedSucceeds)
{
    defaults.set(importedAt, QDateTime::currentDateTimeUtc());
    TestSupport::settle(session->erase());
    EXPECT_FALSE(defaults.contains(importedAt));
    EXPECT_EQ(Secrets::readBlocking(savedKey), std::nullopt);
}

// A damaged saved item must not keep the user out of every received code: the gate opens, the
// reason can be shown, and the import can be removed.
struct DamagedCase {
    const char* name;
    QByteArray stored;
    const char* why;
};

class DamagedItem : public VaultStorageTest, public testing::WithParamInterface<DamagedCase> {};

const DamagedCase damagedCases[] = {
    {"NotJSON", "JBSWY3DPEHPK3PXP was here", "The data is not valid JSON (error at byte 1)."},
    {"NotAList", R"({"id":"1","name":"Alpha","secret":"JBSWY3DPEHPK3PXP"})",
     "Expected an array at the top level, found object."},
    {"WrongTypes", R"([{"id":"1","name":"Alpha","secret":["JBSWY3DPEHPK3PXP"]}])",
     "Expected a string at [0].secret, found array."},
    {"NotText", QByteArray("\xff\xfeJBSWY3DPEHPK3PXP", 18), "They are not text."},
};

TEST_P(DamagedItem, OpensTheGateAndCanBeErased)
{
    ASSERT_TRUE(storeRaw(GetParam().stored));
    defaults.set(importedAt, QDateTime::currentDateTimeUtc());

    ASSERT_EQ(unlock(), "");
    EXPECT_TRUE(session->isUnlocked());
    EXPECT_TRUE(session->codes().empty());
    const QString error = session->vaultError();
    EXPECT_EQ(error,
              QStringLiteral("The saved codes cannot be read. %1 Import them again, or remove the import.")
                  .arg(GetParam().why));
    // The text is shown: nothing of the item may be in it.
    EXPECT_FALSE(error.contains("JBSWY3DP")) << error.toStdString();

    // What the model does to remove the import: erase while unlocked, then lock.
    TestSupport::settle(session->erase());
    session->lock();
    EXPECT_EQ(Secrets::readBlocking(savedKey), std::nullopt);
    EXPECT_FALSE(defaults.contains(importedAt));
    ASSERT_EQ(unlock(), "");
    EXPECT_EQ(session->vaultError(), "");
}

INSTANTIATE_TEST_SUITE_P(VaultStorage, DamagedItem, testing::ValuesIn(damagedCases), TestSupport::CaseName());

// Every lock takes the application's last copy off the clipboard while it is still there, and
// leaves anything copied since alone.
struct RelockCase {
    const char* name;
    void (*before)(RecordingClipboard& clipboard);
    const char* remaining;
};

class Relock : public VaultStorageTest, public testing::WithParamInterface<RelockCase> {};

const RelockCase relockCases[] = {
    {"NothingCopied", [](RecordingClipboard& c) { c.copyElsewhere(QStringLiteral("notes")); }, "notes"},
    {"OurCodeStillThere",
     [](RecordingClipboard& c) { c.copy(QStringLiteral("123456"), QUuid::createUuid()); }, ""},
    {"OurCopyWithoutItem",
     [](RecordingClipboard& c) { c.copy(QStringLiteral("message text"), std::nullopt); }, ""},
    {"CopiedElsewhereSince",
     [](RecordingClipboard& c) {
         c.copy(QStringLiteral("123456"), QUuid::createUuid());
         c.copyElsewhere(QStringLiteral("notes"));
     },
     "notes"},
};

TEST_P(Relock, ClearsOnlyOurCopy)
{
    ASSERT_EQ(unlock(), "");
    GetParam().before(clipboard);
    session->lock();
    EXPECT_EQ(clipboard.text, GetParam().remaining);
    EXPECT_EQ(clipboard.clears.size(), 1u);

    // Locking again while locked applies the same rule, and clears nothing more.
    session->lock();
    EXPECT_EQ(clipboard.text, GetParam().remaining);
}

INSTANTIATE_TEST_SUITE_P(VaultStorage, Relock, testing::ValuesIn(relockCases), TestSupport::CaseName());

} // namespace
