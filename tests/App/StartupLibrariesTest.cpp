// Which libraries the program loads at start, as the dynamic loader resolves its load list. libcrypto
// is linked: Qt's TLS back-end loads it at the first mail connection or icon fetch anyway, and a
// linked library cannot go missing in the middle of a session. The libraries that only optional
// features call (the local databases, the public suffix list, the arrival sound) are opened on
// first use, which the tests of each feature go through; linked, each would cost every run its
// relocated pages and symbol tables from the start.

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace {

TEST(StartupLibrariesTest, LibcryptoIsLinkedAndLibrariesOfOptionalFeaturesAreNot)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(VARNOLET_BINARY)});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    ASSERT_EQ(ldd.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(ldd.exitCode(), 0) << ldd.readAllStandardError().toStdString();
    const QString loaded = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    ASSERT_TRUE(loaded.contains(QStringLiteral("libQt6Core.so"))) << loaded.toStdString();

    const struct {
        const char* soname;
        bool atStart;
    } libraries[] = {
        {"libcrypto.so.", true},
        {"libsqlite3.so.", false},
        {"libpsl.so.", false},
        {"libcanberra.so.", false},
    };
    for (const auto& library : libraries) {
        const QLatin1String soname(library.soname);
        const bool listed =
            loaded.contains(QLatin1String("\t") + soname) || loaded.contains(QLatin1String("/") + soname);
        EXPECT_EQ(listed, library.atStart)
            << library.soname << (library.atStart ? " is not" : " is") << " loaded with the program:\n"
            << loaded.toStdString();
    }
}

} // namespace
