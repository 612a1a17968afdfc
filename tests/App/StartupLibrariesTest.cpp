// The libraries that only optional features call are not loaded with the program: each would cost
// every run its relocated pages and symbol tables from the start. They are opened on first use,
// which the tests of each feature go through (digests and codes, the local databases, the public
// suffix list, the arrival sound); here the program's whole load list, as the dynamic loader
// resolves it, holds none of them.

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace {

TEST(StartupLibrariesTest, LibrariesOfOptionalFeaturesAreNotLoadedAtStart)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(VARNOLET_BINARY)});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    ASSERT_EQ(ldd.exitCode(), 0) << ldd.readAllStandardError().toStdString();
    const QString loaded = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    ASSERT_TRUE(loaded.contains(QStringLiteral("libQt6Core.so"))) << loaded.toStdString();

    for (const char* soname : {"libcrypto.so.", "libsqlite3.so.", "libpsl.so.", "libcanberra.so."}) {
        EXPECT_FALSE(loaded.contains(QLatin1String("\t") + QLatin1String(soname)) ||
                     loaded.contains(QLatin1String("/") + QLatin1String(soname)))
            << soname << " is loaded with the program";
    }
}

} // namespace
