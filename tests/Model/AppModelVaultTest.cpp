#include "AppModelFixture.h"

#include "Vault/DeviceAuthentication.h"

#include "Outcome.h"
#include "PrivateBus.h"
#include "StandInAuthority.h"

#include <QDBusConnection>

namespace ModelTest {
namespace {

const QString kSavedKey = QString(Secrets::Key::bitwardenCodes);

// The model on the application's own vault session: the keyring of the test environment and a
// stand-in polkit on a private bus that says yes.
class StoredVault : public ModelFixture {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus.address().isEmpty()) << bus.error().toStdString();
        ASSERT_TRUE(authority.serveOn(bus.address(), QStringLiteral("stand-in-authority")));
        Secrets::removeBlocking(kSavedKey);
        session =
            VaultStorage::session(defaults, clipboard, std::make_shared<DeviceAuthentication>(bus.address()));
    }

    void TearDown() override
    {
        model.reset();
        session.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in-authority"));
        Secrets::removeBlocking(kSavedKey);
    }

    // "" when the coroutine ended normally, else its error's text.
    static std::string outcome(QCoro::Task<void> task)
    {
        const TestSupport::Outcome<TestSupport::Done> result = TestSupport::outcomeVoid(std::move(task));
        EXPECT_TRUE(result.finished);
        if (!result.error) {
            return "";
        }
        try {
            std::rethrow_exception(result.error);
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    PrivateBus bus;
    StandInAuthority authority;
};

// A damaged saved vault must not keep the user from every received code: the unlock opens the gate
// without vault codes, says why, and the damaged import can be removed or replaced.
TEST_F(StoredVault, DamagedSavedVaultStillOpensTheGate)
{
    Secrets::setBlocking(QStringLiteral("{\"not\": \"a list\"}"), kSavedKey);
    set(Prefs::Key::vaultImportedAt, kStart);
    ingest(text("a", 10));

    ASSERT_EQ(outcome(m().unlock()), "");

    EXPECT_TRUE(session->isUnlocked());
    EXPECT_FALSE(session->vaultError().isEmpty());
    EXPECT_TRUE(session->vaultError().startsWith("The saved codes cannot be read."));
    EXPECT_TRUE(m().vault().empty());
    EXPECT_TRUE(m().hasVault()) << "the interface still shows the vault, with its error";
    EXPECT_EQ(copiedTexts(), QStringList{kCode}) << "the automatic copy was caught up";
    m().copy(item(), clock.now());
    EXPECT_EQ(clipboard.copies.size(), 2u);

    ASSERT_EQ(outcome(m().removeVault()), "");
    EXPECT_EQ(Secrets::readBlocking(kSavedKey), std::nullopt);
    EXPECT_FALSE(defaults.contains(Prefs::Key::vaultImportedAt));
    EXPECT_FALSE(session->isUnlocked());
    EXPECT_FALSE(m().hasVault());

    ASSERT_EQ(outcome(m().unlock()), "");
    EXPECT_TRUE(session->vaultError().isEmpty());
}

TEST_F(StoredVault, ImportingAgainReplacesTheDamagedVault)
{
    Secrets::setBlocking(QStringLiteral("[{\"id\": 1}]"), kSavedKey);
    ASSERT_EQ(outcome(m().unlock()), "");
    ASSERT_FALSE(session->vaultError().isEmpty());

    TestSupport::settle(m().saveVault({login("a")}));
    EXPECT_TRUE(session->vaultError().isEmpty());
    EXPECT_EQ(m().vault(), VaultSession::Codes{login("a")});
    session->lock();
    ASSERT_EQ(outcome(m().unlock()), "");
    EXPECT_EQ(m().vault(), VaultSession::Codes{login("a")});
}

} // namespace
} // namespace ModelTest
