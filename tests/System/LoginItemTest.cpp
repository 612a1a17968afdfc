#include "System/LoginItem.h"

#include "Values/Defaults.h"
#include "Values/Prefs.h"

#include "CaseNames.h"
#include "QtPrinters.h"
#include "SmallDisk.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString kExecutable = QStringLiteral("/usr/bin/varnolet");

QString readEntry()
{
    QFile file(LoginItem::entryPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeEntry(const QString& text)
{
    QDir().mkpath(QFileInfo(LoginItem::entryPath()).absolutePath());
    QFile file(LoginItem::entryPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

class LoginItemTest : public ::testing::Test {
protected:
    TempHome home;
    Defaults store{home.filePath("prefs/Varnolet.json")};

    void SetUp() override { Prefs::registerDefaults(store); }
};

TEST_F(LoginItemTest, EntryLivesInTheXdgAutostartFolder)
{
    EXPECT_EQ(LoginItem::entryPath(), home.filePath(".config/autostart/varnolet.desktop"));
}

// The Exec value is quoted as the Desktop Entry rules say: inside double quotes " ` $ \ take a
// backslash, % is doubled (else it is a field code), and then the key file's own escaping doubles
// every backslash again, so one backslash in the path becomes four. TryExec names the same file
// unquoted, with the key file's escaping only: while that file is gone (the application was
// uninstalled), the desktop skips the entry.
TEST_F(LoginItemTest, ExecIsQuotedPerTheDesktopEntryRules)
{
    const struct {
        const char* name;
        QString executable;
        QString exec;
        QString tryExec;
    } cases[] = {
        {"plain", "/usr/bin/varnolet", R"(Exec="/usr/bin/varnolet")", "TryExec=/usr/bin/varnolet"},
        {"blank", "/opt/My Apps/varnolet", R"(Exec="/opt/My Apps/varnolet")", "TryExec=/opt/My Apps/varnolet"},
        {"quote and dollar", "/opt/a\"b$c`d/varnolet", R"(Exec="/opt/a\\"b\\$c\\`d/varnolet")",
         "TryExec=/opt/a\"b$c`d/varnolet"},
        {"backslash", "/opt/a\\b/varnolet", R"(Exec="/opt/a\\\\b/varnolet")", R"(TryExec=/opt/a\\b/varnolet)"},
        {"percent", "/opt/100%/varnolet", R"(Exec="/opt/100%%/varnolet")", "TryExec=/opt/100%/varnolet"},
        {"line break", "/opt/a\nb/varnolet", R"(Exec="/opt/a\nb/varnolet")", R"(TryExec=/opt/a\nb/varnolet)"},
    };
    for (const auto& row : cases) {
        const QStringList lines = LoginItem::desktopEntry(row.executable).split('\n');
        EXPECT_TRUE(lines.contains(row.exec))
            << row.name << ": " << LoginItem::desktopEntry(row.executable).toStdString();
        EXPECT_TRUE(lines.contains(row.tryExec))
            << row.name << ": " << LoginItem::desktopEntry(row.executable).toStdString();
    }
    EXPECT_EQ(LoginItem::desktopEntry(kExecutable),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Varnolet\n"
              "Comment=Catches verification codes and sign-in links as they arrive\n"
              "Exec=\"/usr/bin/varnolet\"\n"
              "TryExec=/usr/bin/varnolet\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
}

TEST_F(LoginItemTest, HiddenOrDisabledEntryDoesNotCountAsRegistered)
{
    EXPECT_FALSE(LoginItem::isEnabled());
    writeEntry(LoginItem::desktopEntry(kExecutable));
    EXPECT_TRUE(LoginItem::isEnabled());
    writeEntry("[Desktop Entry]\nType=Application\nExec=varnolet\nHidden=true\n");
    EXPECT_FALSE(LoginItem::isEnabled());
    writeEntry("[Desktop Entry]\nType=Application\nExec=varnolet\nX-GNOME-Autostart-enabled=false\n");
    EXPECT_FALSE(LoginItem::isEnabled());
    // The same keys in another group say nothing about the entry.
    writeEntry("[Desktop Entry]\nType=Application\nExec=varnolet\n[Desktop Action x]\nHidden=true\n");
    EXPECT_TRUE(LoginItem::isEnabled());
}

enum class Entry { none, ours, hidden };

struct SyncCase {
    const char* name;
    bool launchAtLogin;
    std::optional<bool> registeredBefore;
    Entry entryBefore;
    bool userChanged;
    bool installed;
    bool enabledAfter;
    bool registeredAfter;
};

class LoginItemSync : public LoginItemTest, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(LoginItemSync, FollowsTheSwitch)
{
    const SyncCase& row = GetParam();
    store.set(Prefs::Key::launchAtLogin, row.launchAtLogin);
    if (row.registeredBefore) {
        store.set(Prefs::Key::loginItemRegistered, *row.registeredBefore);
    }
    if (row.entryBefore == Entry::ours) {
        writeEntry(LoginItem::desktopEntry(kExecutable));
    } else if (row.entryBefore == Entry::hidden) {
        writeEntry("[Desktop Entry]\nType=Application\nExec=varnolet\nHidden=true\n");
    }

    LoginItem::sync(row.userChanged, store, row.installed ? kExecutable : QString());

    EXPECT_EQ(LoginItem::isEnabled(), row.enabledAfter);
    EXPECT_EQ(store.boolValue(Prefs::Key::loginItemRegistered), row.registeredAfter);
    if (row.enabledAfter) {
        EXPECT_EQ(readEntry(), LoginItem::desktopEntry(kExecutable));
    }
}

INSTANTIATE_TEST_SUITE_P(
    LoginItem, LoginItemSync,
    ::testing::Values(
        // name, launchAtLogin, registered before, entry before, user changed, installed, enabled after,
        // registered after
        SyncCase{"FirstStartRegisters", true, std::nullopt, Entry::none, false, true, true, true},
        SyncCase{"LaterStartDoesNotRepeatRegistration", true, true, Entry::none, false, true, false, true},
        SyncCase{"UserTurningItOnRegisters", true, true, Entry::none, true, true, true, true},
        SyncCase{"DisabledEntryIsReplacedWhenRegistering", true, std::nullopt, Entry::hidden, false, true,
                 true, true},
        SyncCase{"StartWithSwitchOffKeepsEntry", false, true, Entry::ours, false, true, true, true},
        SyncCase{"UserTurningItOffRemovesEntry", false, true, Entry::ours, true, true, false, true},
        SyncCase{"DevelopmentBuildNeverRegisters", true, std::nullopt, Entry::none, true, false, false,
                 false},
        SyncCase{"DevelopmentBuildNeverRemoves", false, true, Entry::ours, true, false, true, true}),
    TestSupport::CaseName());

// The entry is written whole or not at all: on a full disk the entry there before stays as it
// was (not an empty or cut file that starts nothing) and registering says it failed.
TEST_F(LoginItemTest, FullDiskLeavesTheEntryThereBefore)
{
    const QString hidden = "[Desktop Entry]\nType=Application\nExec=varnolet\nHidden=true\n";
    writeEntry(hidden);
    TestSupport::SmallDisk disk(QFileInfo(LoginItem::entryPath()).absolutePath());
    if (!disk.error().isEmpty()) {
        GTEST_SKIP() << disk.error().toStdString();
    }
    writeEntry(hidden); // on the small disk now
    ASSERT_TRUE(disk.fill(0));
    EXPECT_FALSE(LoginItem::registerItem(kExecutable));
    EXPECT_EQ(readEntry(), hidden);

    // Normal: with room the entry is ours.
    ASSERT_TRUE(disk.makeRoom());
    EXPECT_TRUE(LoginItem::registerItem(kExecutable));
    EXPECT_EQ(readEntry(), LoginItem::desktopEntry(kExecutable));
}

} // namespace
