#include "System/Desktop.h"

#include "Async.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

bool write(const QString& path, const QByteArray& text, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        return false;
    }
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFile::ExeOwner);
}

// The desktop's default mailto handler is found in the user's mimeapps list, as every desktop
// writes it, and started without a message. (GIO reads the XDG folders once per process, so the
// home is set up before the first call; the system's folders are kept out through the
// environment of the test.)
TEST(Desktop, MailAppIsStartedWithoutAMessage)
{
    TempHome home;
    const QString marker = home.filePath("started");
    ASSERT_TRUE(write(home.filePath("mail-client"),
                      QStringLiteral("#!/bin/sh\necho \"$#\" > '%1'\n").arg(marker).toUtf8(), true));
    ASSERT_TRUE(write(home.filePath(".local/share/applications/test-mail.desktop"),
                      QStringLiteral("[Desktop Entry]\nType=Application\nName=Test Mail\nExec=%1 %u\n"
                                     "MimeType=x-scheme-handler/mailto;\n")
                          .arg(home.filePath("mail-client"))
                          .toUtf8()));
    ASSERT_TRUE(write(home.filePath(".config/mimeapps.list"),
                      "[Default Applications]\nx-scheme-handler/mailto=test-mail.desktop\n"));

    Desktop desktop;
    ASSERT_TRUE(desktop.openMailApp());
    ASSERT_TRUE(TestSupport::spinUntil([&] {
        QFile file(marker);
        return file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == "0";
    })) << "started with no argument";
}

} // namespace
