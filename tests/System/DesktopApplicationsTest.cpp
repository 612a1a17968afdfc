#include "System/Desktop.h"

#include "Async.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

bool write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QByteArray entry(const char* name, const QString& icon, const char* mimeTypes)
{
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=true %u\nIcon=%2\nMimeType=%3\n")
        .arg(QString::fromLatin1(name), icon, QString::fromLatin1(mimeTypes))
        .toUtf8();
}

// The default applications for sms and mailto links and a desktop entry by id, with their icons as
// the entries name them: an absolute file or a name of the icon theme; the answers are kept, and
// follow a new choice in mimeapps.list. GIO reads the XDG folders once per process (and then follows
// their changes), so one home serves every check; the system's folders are kept out through the
// environment of the test.
TEST(Desktop, NamesDefaultApplicationsAndEntriesWithTheirIcons)
{
    TempHome home;
    const QString apps = home.filePath(".local/share/applications/");
    const QString smsIcon = home.filePath("icons/sms.png");
    ASSERT_TRUE(write(smsIcon, "not read here"));
    ASSERT_TRUE(write(apps + "test-sms.desktop", entry("Texts", smsIcon, "x-scheme-handler/sms;")));
    ASSERT_TRUE(write(apps + "test-mail.desktop", entry("Post", "mail-client", "x-scheme-handler/mailto;")));
    ASSERT_TRUE(write(apps + "other-sms.desktop", entry("Other Texts", "other-texts", "x-scheme-handler/sms;")));
    ASSERT_TRUE(write(apps + "bitwarden.desktop", entry("Bitwarden", "bitwarden", "")));
    ASSERT_TRUE(write(home.filePath(".config/mimeapps.list"),
                      "[Default Applications]\nx-scheme-handler/sms=test-sms.desktop\n"
                      "x-scheme-handler/mailto=test-mail.desktop\n"));

    const auto sms = Desktop::defaultApplication(QStringLiteral("sms"));
    ASSERT_TRUE(sms);
    EXPECT_EQ(sms->id, "test-sms.desktop");
    EXPECT_EQ(sms->icon, smsIcon);

    const auto mail = Desktop::defaultApplication(QStringLiteral("mailto"));
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->id, "test-mail.desktop");
    EXPECT_EQ(mail->icon, "mail-client");

    EXPECT_EQ(Desktop::defaultApplication(QStringLiteral("tel")), std::nullopt);

    const auto vault = Desktop::application(QStringLiteral("bitwarden.desktop"));
    ASSERT_TRUE(vault);
    EXPECT_EQ(vault->icon, "bitwarden");
    EXPECT_EQ(Desktop::application(QStringLiteral("com.bitwarden.desktop.desktop")), std::nullopt);

    // The user picks another application for texts.
    ASSERT_TRUE(write(home.filePath(".config/mimeapps.list"),
                      "[Default Applications]\nx-scheme-handler/sms=other-sms.desktop\n"
                      "x-scheme-handler/mailto=test-mail.desktop\n"));
    EXPECT_TRUE(TestSupport::spinUntil(
        [] {
            const auto now = Desktop::defaultApplication(QStringLiteral("sms"));
            return now && now->id == "other-sms.desktop";
        },
        std::chrono::seconds(10)))
        << "the kept answer did not follow mimeapps.list";
    EXPECT_EQ(Desktop::defaultApplication(QStringLiteral("sms"))->icon, "other-texts");
}

} // namespace
