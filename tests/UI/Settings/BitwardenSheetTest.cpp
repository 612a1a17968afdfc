// The Bitwarden sheet on the model over recording services, with the stand-in `bw` on the bridge's
// search path, on Xvfb: what reaches the client, and how a lock or a close during the review or the
// import ends it.

#include "UI/Settings/BitwardenSheetWidget.h"

#include "UI/Components/ElidedLabel.h"
#include "UI/Components/Plain.h"
#include "Vault/BitwardenCLI.h"

#include "AccessibleTree.h"
#include "AppModelFixture.h"
#include "Async.h"
#include "OpenedUrls.h"
#include "StandInBitwarden.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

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
        ASSERT_TRUE(TestSupport::spinUntil(
            [&] { return sheet->presenter().status.has_value() && !sheet->presenter().working; }));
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
        EXPECT_TRUE(commands.contains(QString::fromLatin1(command)))
            << command << ": " << commands.join(' ').toStdString();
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
    const auto unlockCall =
        std::find_if(calls.begin(), calls.end(), [](const auto& call) { return call.command() == "unlock"; });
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
    ASSERT_TRUE(
        TestSupport::spinUntil([&] { return bw.commands().contains("lock"); }, std::chrono::seconds(15)))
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
    bw.write("status.json",
             "{\"serverUrl\":null,\"userEmail\":\"eve\\u202e\\u001b[2Jgro.elpmaxe@\\u2028Signed in as "
             "admin\\u200b@corp.test\",\"status\":\"locked\"}");
    bw.write("unlock.exit", "1");
    bw.write("unlock.stderr", QStringLiteral("\x1b[31mInvalid\u2028master\u202e password").toUtf8());
    open();
    const QStringList shown = labelTexts(*sheet);
    const auto signedIn = std::find_if(shown.begin(), shown.end(),
                                       [](const QString& t) { return t.startsWith("Signed in as "); });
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

namespace {

// The application font for one test, as a desktop without settings (or with them) gives it.
class AppFont {
public:
    explicit AppFont(int points) : m_saved(QApplication::font())
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(points);
        QApplication::setFont(font);
    }
    ~AppFont() { QApplication::setFont(m_saved); }

private:
    QFont m_saved;
};

BitwardenCLI::Status cliStatus(std::optional<QString> version, const QString& state)
{
    BitwardenCLI::Status status;
    status.version = std::move(version);
    status.state = state;
    if (state != BitwardenSheet::unauthenticated)
        status.email = QStringLiteral("ann@example.org");
    return status;
}

VarnoletCore::VaultCode login(int n)
{
    const std::string number = std::to_string(n);
    return {"item-" + number, "Site " + number, "user" + number + "@mail.example", std::nullopt,
            "JBSWY3DPEHPK3PXP"};
}

// What a wrapping rich-text label shows, line by line, at a width: joiners dropped and no-break
// spaces read as spaces, so a text broken across lines does not appear whole in it.
QString linesAt(const QLabel& label, int width)
{
    QTextDocument document;
    document.setDefaultFont(label.font());
    document.setDocumentMargin(0);
    document.setHtml(label.text());
    document.setTextWidth(width);
    (void)document.size(); // laid out
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines << block.text().mid(line.textStart(), line.textLength());
        }
    }
    QString shown = lines.join(u'\n');
    shown.remove(QChar(0x2060));
    shown.replace(QChar(0x00a0), u' ');
    return shown;
}

} // namespace

// Each content the sheet shows, at the desktop font sizes that matter (9 pt is Qt's own without
// desktop settings): drawn into a sheet that is already on screen, as the client's answers are, the
// sheet is as high as its laid-out content, so no text is cut, and the first opening is no shorter
// than the next.
TEST_F(BitwardenSheetTest, TheSheetIsAsHighAsItsContentAtEveryStepAndFontSize)
{
    const QString version = QStringLiteral("2026.6.0");
    const struct {
        const char* name;
        std::function<void(BitwardenSheet&)> state;
    } steps[] = {
        {"reading",
         [](BitwardenSheet&) {
         }},
        {"no client",
         [](BitwardenSheet& s) {
             s.status = cliStatus(std::nullopt, BitwardenSheet::unauthenticated);
         }},
        {"signed out",
         [&](BitwardenSheet& s) {
             s.status = cliStatus(version, BitwardenSheet::unauthenticated);
         }},
        {"locked",
         [&](BitwardenSheet& s) {
             s.status = cliStatus(version, QStringLiteral("locked"));
         }},
        {"paste a session",
         [&](BitwardenSheet& s) {
             s.status = cliStatus(version, QStringLiteral("unlocked"));
             s.pasteSession = true;
         }},
        {"error",
         [&](BitwardenSheet& s) {
             s.status = cliStatus(version, QStringLiteral("locked"));
             s.error = QStringLiteral("Invalid master password.");
         }},
        {"review",
         [&](BitwardenSheet& s) {
             s.status = cliStatus(version, QStringLiteral("unlocked"));
             s.pending = std::vector{login(1), login(2), login(3)};
             s.importGeneration = m().vaultSession().generation();
         }},
        {"up to date",
         [&](BitwardenSheet& s) {
             s.status = cliStatus(version, QStringLiteral("unlocked"));
             s.pending = std::vector<VarnoletCore::VaultCode>{};
         }},
    };
    for (const int points : {9, 10, 12}) {
        const AppFont font(points);
        for (const auto& step : steps) {
            SCOPED_TRACE(testing::Message() << step.name << " at " << points << " pt");
            std::optional<int> first;
            for (int opening = 0; opening < 2; ++opening) {
                BitwardenSheetWidget shown(m(), nullptr, false);
                shown.show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
                step.state(shown.presenter());
                shown.render();
                // What the sheet had queued for its new parts (their showing, a layout pass) runs
                // before anything is measured.
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
                EXPECT_EQ(shown.width(), BitwardenSheet::width);
                EXPECT_GE(shown.height(), shown.layout()->totalHeightForWidth(shown.width()));
                for (const QWidget* part : shown.findChildren<QWidget*>()) {
                    if (!part->isVisibleTo(&shown) || part->window() != &shown)
                        continue;
                    const QRect box(part->mapTo(&shown, QPoint(0, 0)), part->size());
                    EXPECT_TRUE(shown.rect().contains(box))
                        << part->metaObject()->className() << " " << part->objectName().toStdString()
                        << " at " << box.y() << "+" << box.height() << " in " << shown.height();
                    if (const auto* label = qobject_cast<const QLabel*>(part); label && label->wordWrap()) {
                        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                            << label->text().toStdString();
                    }
                }
                if (!first)
                    first = shown.height();
                else
                    EXPECT_EQ(shown.height(), *first) << "a second opening";
            }
        }
    }
}

// The install command is one piece to read and type: the detail wraps around it, never inside it,
// whatever the font size and the width.
TEST_F(BitwardenSheetTest, TheInstallCommandIsNeverBrokenInsideItself)
{
    const QString command = BitwardenSheet::Text::installCommand();
    for (const int points : {9, 10, 12}) {
        const AppFont font(points);
        BitwardenSheetWidget shown(m(), nullptr, false);
        shown.presenter().status = cliStatus(std::nullopt, BitwardenSheet::unauthenticated);
        shown.render();
        shown.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
        const QList<QLabel*> labels = shown.findChildren<QLabel*>();
        const auto detail = std::find_if(labels.begin(), labels.end(), [](const QLabel* label) {
            return label->textFormat() == Qt::RichText &&
                   linesAt(*label, 1000).contains(QStringLiteral("npm"));
        });
        ASSERT_NE(detail, labels.end()) << labelTexts(shown).join(" | ").toStdString();
        const QString atItsWidth = linesAt(**detail, (*detail)->width());
        EXPECT_TRUE(atItsWidth.contains(command)) << points << " pt: " << atItsWidth.toStdString();
        // Every width the command fits in (narrower, any text must break somewhere).
        for (int width = 220; width <= 460; width += 15) {
            const QString lines = linesAt(**detail, width);
            EXPECT_TRUE(lines.contains(command))
                << points << " pt, " << width << " px: " << lines.toStdString();
        }
    }
}

// A large first import: the review lists every login, in order, without a widget per login, in a
// list no higher than its room that scrolls down to the last one.
TEST_F(BitwardenSheetTest, AReviewOfManyLoginsIsAListNotAWidgetPerLogin)
{
    constexpr int count = 2000;
    BitwardenSheetWidget shown(m(), nullptr, false);
    BitwardenSheet& s = shown.presenter();
    s.status = cliStatus(QStringLiteral("2026.6.0"), QStringLiteral("unlocked"));
    std::vector<VarnoletCore::VaultCode> codes;
    for (int n = 0; n < count; ++n)
        codes.push_back(login(n));
    codes[7].username.reset(); // an entry with no account: its name alone
    s.pending = codes;
    s.importGeneration = m().vaultSession().generation();
    shown.render();
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    EXPECT_LT(shown.findChildren<QWidget*>().size(), 100);
    EXPECT_TRUE(labelTexts(shown).contains(QStringLiteral("2000 added · 0 changed · 0 removed")));

    const auto* list = shown.findChild<QAbstractItemView*>();
    ASSERT_NE(list, nullptr);
    const QAbstractItemModel& rows = *list->model();
    ASSERT_EQ(rows.rowCount(), count + 1);
    EXPECT_EQ(rows.index(0, 0).data().toString(), QStringLiteral("Added"));
    EXPECT_EQ(rows.index(1, 0).data().toString(), QStringLiteral("Site 0"));
    EXPECT_EQ(rows.index(count, 0).data().toString(), QStringLiteral("Site 1999"));
    EXPECT_EQ(rows.index(8, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Site 7"));
    EXPECT_EQ(rows.index(9, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Site 8, user8@mail.example"));
    EXPECT_LE(list->height(), 230);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    const QModelIndex bottom = list->indexAt(QPoint(4, list->viewport()->height() - 2));
    EXPECT_EQ(bottom.row(), count);
}

// What a screen reader meets at each step: the steps' words with a mark saying whether each is done
// (the glyph says nothing), the install command as words (without the joiners that keep it on one
// line), the install page a link on the way round with Tab, the secret field named by what it asks
// for; no name or description holds markup or a glyph.
TEST_F(BitwardenSheetTest, EveryStepSaysWhatItIs)
{
    const QString version = QStringLiteral("2026.6.0");
    const QString heading[] = {"label 'Bitwarden Codes' read only",
                               "label 'Varnolet copies only each login's name, username, site and TOTP "
                               "secret into your keyring, and "
                               "makes the codes itself; passwords are never stored.' read only"};
    const struct {
        const char* name;
        BitwardenCLI::Status status;
        QStringList texts; // the words shown, as a screen reader reviews them
        QStringList stops; // from the first, round to it again
    } cases[] = {
        {"no client",
         cliStatus(std::nullopt, BitwardenSheet::unauthenticated),
         {heading[0], heading[1], "label 'To do' read only", "label 'Bitwarden CLI' read only",
          "label 'Install it, then Check Again: npm install -g @bitwarden/cli' read only"},
         {"push button 'Copy'", "link 'Bitwarden CLI installation options'", "push button 'Check Again'",
          "push button 'Cancel'"}},
        {"signed out",
         cliStatus(version, BitwardenSheet::unauthenticated),
         {heading[0], heading[1], "label 'Done' read only", "label 'Bitwarden CLI' read only",
          "label 'Version 2026.6.0' read only", "label 'Done' read only", "label 'Server' read only",
          "label 'bitwarden.com (US) · pick the one your web vault opens on (vault.bitwarden.com is US), not "
          "where you live' read only",
          "label 'To do' read only", "label 'Account' read only",
          "label 'Sign in once in a terminal (it asks for two-step login there), then Check Again: bw login' "
          "read only"},
         // The server's two buttons are one stop, the arrow keys move between them.
         {"check box 'US' checked", "push button 'Copy'", "push button 'Check Again'",
          "push button 'Cancel'"}},
        {"locked",
         cliStatus(version, QStringLiteral("locked")),
         {heading[0], heading[1], "label 'Done' read only", "label 'Bitwarden CLI' read only",
          "label 'Version 2026.6.0' read only", "label 'Done' read only", "label 'Server' read only",
          "label 'bitwarden.com (US) · to switch, run bw logout first' read only", "label 'Done' read only",
          "label 'Account' read only", "label 'Signed in as ann@example.org' read only",
          "label 'To do' read only", "label 'Unlock' read only",
          "label 'Your master password goes only to the Bitwarden CLI, once. The vault is locked again "
          "afterwards.' read only"},
         {"text 'Master password' password", "push button 'Or paste a session from a terminal'",
          "push button 'Check Again'", "push button 'Cancel'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BitwardenSheetWidget shown(m(), nullptr, false);
        shown.presenter().status = c.status;
        shown.render();
        shown.show();
        shown.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
        QStringList texts;
        for (const AccessibleTree::Node& node : AccessibleTree::shown(shown)) {
            if (node.role == QAccessible::StaticText || node.role == QAccessible::Graphic) {
                texts << AccessibleTree::spoken(node);
            }
        }
        const QStringList stops =
            AccessibleTree::from(AccessibleTree::spoken(AccessibleTree::tabStops(shown)), c.stops.value(0));
        EXPECT_EQ(texts, c.texts) << texts.join("\n  ").toStdString();
        EXPECT_EQ(stops, c.stops) << stops.join("\n  ").toStdString();
        const QStringList faults = AccessibleTree::textFaults(shown);
        EXPECT_TRUE(faults.isEmpty()) << faults.join("\n  ").toStdString();
    }
}

// The install page opens from the keyboard: Return on its link, which Tab reaches.
TEST_F(BitwardenSheetTest, TheInstallLinkOpensFromTheKeyboard)
{
    OpenedUrls opened;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open");
    const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
    BitwardenSheetWidget shown(m(), nullptr, false);
    shown.presenter().status = cliStatus(std::nullopt, BitwardenSheet::unauthenticated);
    shown.render();
    shown.show();
    shown.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
    auto* link = shown.findChild<QWidget*>(QStringLiteral("installLink"));
    ASSERT_NE(link, nullptr);
    const std::vector<AccessibleTree::Node> stops = AccessibleTree::tabStops(shown);
    ASSERT_TRUE(
        std::any_of(stops.begin(), stops.end(), [&](const auto& stop) { return stop.object == link; }));
    link->setFocus(Qt::TabFocusReason);
    QTest::keyClick(link, Qt::Key_Return);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return opened.urls.size() == 1; }));
    EXPECT_EQ(opened.urls[0], QUrl(BitwardenSheet::Text::installAddress()));
}
