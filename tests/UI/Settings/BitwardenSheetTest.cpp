// The Bitwarden sheet on the model over recording services, with the stand-in `bw` on the bridge's
// search path, on Xvfb: what reaches the client, and how a lock or a close during the review or the
// import ends it.

#include "UI/Settings/BitwardenSheetWidget.h"

#include "UI/Components/ElidedLabel.h"
#include "UI/Components/Plain.h"
#include "Vault/BitwardenCLI.h"

#include "AppModelFixture.h"
#include "Async.h"
#include "StandInBitwarden.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace ModelTest;

const QByteArray kItems =
    R"([{"object":"item","id":"i1","name":"Mail","login":{"username":"alice","password":"PASSWORD2","totp":)"
    R"("otpauth://totp/Mail?secret=JBSWY3DPEHPK3PXP"}},)"
    R"({"object":"item","id":"i2","name":"Shop","login":{"username":"bob","totp":"JBSWY3DPEHPK3PXP"}}])";
const QString kPassword = QStringLiteral("correct horse");

class BitwardenSheetTest : public ModelFixture {
protected:
    void SetUp() override
    {
        bw.write("items.json", kItems);
        bw.signIn("locked");
        BitwardenCLI::Settings settings;
        settings.path = bw.searchPath();
        BitwardenCLI::setSettings(settings);
        unlock();
    }
    void TearDown() override
    {
        sheet.reset();
        BitwardenCLI::setSettings({});
    }
    void open()
    {
        sheet = std::make_unique<BitwardenSheetWidget>(m());
        sheet->show();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return sheet->presenter().status.has_value() && !sheet->presenter().working; }));
    }
    void typePassword()
    {
        ASSERT_NE(sheet->secretField(), nullptr);
        sheet->secretField()->setText(kPassword);
        emit sheet->secretField()->textEdited(kPassword);
        ASSERT_TRUE(sheet->primaryButton()->isEnabled());
    }

    StandInBitwarden bw;
    std::unique_ptr<BitwardenSheetWidget> sheet;
};

TEST_F(BitwardenSheetTest, NoClientOffersOnlyTheInstallStep)
{
    BitwardenCLI::Settings settings;
    settings.path = QStringLiteral("/usr/bin:/bin");
    BitwardenCLI::setSettings(settings);
    open();
    const auto steps = sheet->presenter().steps();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].copy, "npm install -g @bitwarden/cli");
    EXPECT_FALSE(sheet->primaryButton()->isEnabled());
}

TEST_F(BitwardenSheetTest, MasterPasswordGoesOnlyToUnlockThroughItsEnvironment)
{
    open();
    typePassword();
    sheet->importCodes();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return sheet->presenter().pending.has_value(); }))
        << sheet->presenter().error.value_or("").toStdString();
    EXPECT_EQ(sheet->presenter().pending->size(), 2u);
    EXPECT_TRUE(sheet->secretField() == nullptr || sheet->secretField()->text().isEmpty());
    EXPECT_TRUE(sheet->presenter().password.isEmpty());
    const QStringList commands = bw.commands();
    for (const char* command : {"unlock", "sync", "list", "lock"}) {
        EXPECT_TRUE(commands.contains(QString::fromLatin1(command))) << command << ": " << commands.join(' ').toStdString();
    }
    for (const StandInBitwarden::Call& call : bw.calls()) {
        EXPECT_FALSE(call.arguments.join(' ').contains(kPassword)) << call.arguments.join(' ').toStdString();
        if (call.command() == "unlock") {
            EXPECT_TRUE(call.hasVariable("VARNOLET_BW_PASSWORD"));
        }
    }

    // A lock while the review is shown closes it; nothing can be saved.
    m().vaultSession().lock();
    EXPECT_EQ(sheet->presenter().pending, std::nullopt);
    EXPECT_EQ(sheet->presenter().content(), BitwardenSheet::Content::steps);
}

// The sheet is drawn anew on every change (Check Again, a status answer), and each drawing clears the
// old field: the field must hold a copy of its own, or that clearing zeroes the typed password too.
TEST_F(BitwardenSheetTest, ThePasswordSurvivesTheSheetBeingDrawnAgain)
{
    open();
    typePassword();
    sheet->render();
    sheet->render();
    sheet->importCodes();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return sheet->presenter().pending.has_value(); }))
        << sheet->presenter().error.value_or("").toStdString();
    const std::vector<StandInBitwarden::Call> calls = bw.calls();
    const auto unlockCall = std::find_if(calls.begin(), calls.end(), [](const auto& call) { return call.command() == "unlock"; });
    ASSERT_NE(unlockCall, calls.end());
    EXPECT_EQ(unlockCall->variable(QStringLiteral("VARNOLET_BW_PASSWORD")), kPassword);
}

TEST_F(BitwardenSheetTest, LockDuringTheImportDropsIt)
{
    bw.write("list.delay", "1");
    open();
    typePassword();
    sheet->importCodes();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return bw.commands().contains("sync"); }));
    m().vaultSession().lock();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !sheet->importing(); }));
    EXPECT_EQ(sheet->presenter().error, "Unlock saved codes first.");
    EXPECT_EQ(sheet->presenter().pending, std::nullopt);
}

TEST_F(BitwardenSheetTest, CloseDuringTheImportEmptiesTheFieldsAndTheClientIsLockedAgain)
{
    bw.write("list.delay", "1");
    open();
    typePassword();
    sheet->importCodes();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return bw.commands().contains("sync"); }));
    sheet->reject();
    EXPECT_TRUE(sheet->presenter().password.isEmpty());
    EXPECT_TRUE(sheet->secretField() == nullptr || sheet->secretField()->text().isEmpty());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return bw.commands().contains("lock"); }, std::chrono::seconds(15)))
        << bw.commands().join(' ').toStdString();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !sheet->importing(); }));
    EXPECT_EQ(sheet->presenter().pending, std::nullopt);
}

} // namespace

namespace {

QStringList labelTexts(const QWidget& root)
{
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&root))
            texts << label->text();
    }
    return texts;
}

bool spoofable(const QString& text)
{
    for (const char16_t c : {u'\x1b', u'\u202e', u'\u2028', u'\u200b'}) {
        if (text.contains(QChar(c)))
            return true;
    }
    return false;
}

} // namespace

// What the client prints is outside text: an address or an error with a bidi override, an escape
// sequence, a line separator or an invisible space is shown cleaned, on one line.
TEST_F(BitwardenSheetTest, ClientTextsAreShownCleaned)
{
    bw.write("status.json", "{\"serverUrl\":null,\"userEmail\":\"eve\\u202e\\u001b[2Jgro.elpmaxe@\\u2028Signed in as "
                            "admin\\u200b@corp.test\",\"status\":\"locked\"}");
    bw.write("unlock.exit", "1");
    bw.write("unlock.stderr", QStringLiteral("\x1b[31mInvalid\u2028master\u202e password").toUtf8());
    open();
    const QStringList shown = labelTexts(*sheet);
    const auto signedIn = std::find_if(shown.begin(), shown.end(), [](const QString& t) { return t.startsWith("Signed in as "); });
    ASSERT_NE(signedIn, shown.end()) << shown.join(" | ").toStdString();
    EXPECT_EQ(*signedIn, "Signed in as eve[2Jgro.elpmaxe@ Signed in as admin@corp.test");

    typePassword();
    sheet->importCodes();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !sheet->importing() && !sheet->presenter().working; }));
    const auto* error = sheet->findChild<QLabel*>(QStringLiteral("error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), QStringLiteral("⚠ [31mInvalid master password"));
    EXPECT_EQ(error->toolTip(), Plain::toolTip(QStringLiteral("[31mInvalid master password")));
    for (const QString& text : labelTexts(*sheet))
        EXPECT_FALSE(spoofable(text)) << text.toStdString();
}

// The longest error the bridge passes on (its first line, cut to 300 characters) stands on one line,
// elided to the sheet's width, and whole in the tool tip; the sheet does not grow for it.
TEST_F(BitwardenSheetTest, ALongClientErrorStaysOnOneLine)
{
    const QString failure = QStringLiteral("The vault server answered with an error page. ").repeated(7);
    bw.write("status.json", "{\"serverUrl\":null,\"userEmail\":\"ann@example.org\",\"status\":\"locked\"}");
    bw.write("unlock.exit", "1");
    bw.write("unlock.stderr", failure.toUtf8());
    open();
    const int width = sheet->width();
    typePassword();
    sheet->importCodes();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !sheet->importing() && !sheet->presenter().working; }));
    QCoreApplication::processEvents();
    const auto* error = sheet->findChild<ElidedLabel*>(QStringLiteral("error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->toolTip(), Plain::toolTip(failure.left(300)));
    EXPECT_FALSE(error->shownText().contains(QLatin1Char('\n')));
    EXPECT_TRUE(error->shownText().endsWith(QChar(0x2026))) << error->shownText().toStdString();
    EXPECT_LE(error->height(), 2 * error->fontMetrics().height());
    EXPECT_EQ(sheet->width(), width);
}
