#include "System/Clipboard.h"

#include "Model/Values/Defaults.h"
#include "Model/Values/Prefs.h"

#include "Async.h"
#include "QtPrinters.h"
#include "RecordingClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

// Runs another X client to its end while this process keeps serving its clipboard: waiting with
// QProcess::waitForFinished would block the event loop that answers the client's request.
struct Run {
    int exitCode = -1;
    QString output;
};

Run runClient(const QStringList& arguments, const QByteArray& input = {}, bool writeInput = false)
{
    QProcess process;
    process.start(QStringLiteral("xclip"), arguments);
    if (!process.waitForStarted(5000)) {
        return {};
    }
    if (writeInput) {
        process.write(input);
        process.closeWriteChannel();
    }
    TestSupport::spinUntil([&] { return process.state() == QProcess::NotRunning; });
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

// What another client reads from the selection; empty when nobody holds it (or it holds no text).
QString readSelection(const QString& selection = QStringLiteral("clipboard"), const QString& target = {})
{
    QStringList args{QStringLiteral("-o"), QStringLiteral("-selection"), selection};
    if (!target.isEmpty()) {
        args << QStringLiteral("-t") << target;
    }
    const Run run = runClient(args);
    return run.exitCode == 0 ? run.output : QString();
}

// Another client takes the selection with this text (xclip stays in the background to serve it
// until someone else takes the selection).
void writeSelection(const QString& text, const QString& selection = QStringLiteral("clipboard"))
{
    runClient({QStringLiteral("-i"), QStringLiteral("-selection"), selection}, text.toUtf8(), true);
}

class ClipboardFixture : public testing::Test {
protected:
    struct Pending {
        std::chrono::milliseconds delay;
        Clipboard::Check check;
    };

    void SetUp() override
    {
        ASSERT_TRUE(QGuiApplication::platformName() == QLatin1String("xcb")) << "needs an X11 display";
        Prefs::registerDefaults(store);
        clipboard = std::make_unique<Clipboard>(
            store, [this](std::chrono::milliseconds delay, Clipboard::Check check) {
                pending.push_back({delay, std::move(check)});
            });
    }

    // Someone else copies; returns once this process has seen the change.
    void copyElsewhere(const QString& text)
    {
        const quint64 before = clipboard->changeCount();
        writeSelection(text);
        ASSERT_TRUE(TestSupport::spinUntil([&] { return clipboard->changeCount() != before; }));
    }

    QTemporaryDir dir;
    Defaults store{dir.filePath("prefs.json")};
    std::vector<Pending> pending;
    std::unique_ptr<Clipboard> clipboard;
    const QUuid a = QUuid::createUuid();
};

TEST_F(ClipboardFixture, CopyIsASecretOnTheClipboardOnly)
{
    writeSelection(QStringLiteral("selected words"), QStringLiteral("primary"));

    clipboard->copy(QStringLiteral("123456"), a);

    EXPECT_EQ(readSelection(), "123456");
    const QStringList targets =
        readSelection(QStringLiteral("clipboard"), QStringLiteral("TARGETS")).split('\n');
    EXPECT_TRUE(targets.contains(QStringLiteral("x-kde-passwordManagerHint")))
        << targets.join(' ').toStdString();
    EXPECT_EQ(readSelection(QStringLiteral("clipboard"), QStringLiteral("x-kde-passwordManagerHint")),
              "secret");
    EXPECT_EQ(readSelection(QStringLiteral("primary")), "selected words");
    ASSERT_TRUE(clipboard->copied());
    EXPECT_EQ(clipboard->copied()->id, a);
    EXPECT_EQ(clipboard->copied()->change, clipboard->changeCount());
}

TEST_F(ClipboardFixture, ScheduledCheckClearsOurCopy)
{
    clipboard->copy(QStringLiteral("123456"), a);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].delay, 90s);

    pending[0].check();

    EXPECT_EQ(readSelection(), "");
    EXPECT_FALSE(clipboard->holds(a, QStringLiteral("123456")));
}

// Qt reports our own copy as a change, and in some sessions once more some time after the copy. If
// that late report counted, the copy would look foreign by the time the check runs and the code would
// stay on the clipboard. The late report is sent here by hand, as Qt sends it: while we own the data.
TEST_F(ClipboardFixture, LateReportOfOurOwnCopyDoesNotStopTheClear)
{
    clipboard->copy(QStringLiteral("123456"), a);
    readSelection(); // another client reading it, as a paste would
    TestSupport::spinUntil([] { return false; }, 300ms);
    QClipboard* system = QGuiApplication::clipboard();
    ASSERT_TRUE(system->ownsClipboard());
    emit system->changed(QClipboard::Clipboard);
    emit system->dataChanged();

    EXPECT_EQ(clipboard->copied()->change, clipboard->changeCount());
    EXPECT_TRUE(clipboard->holds(a, QStringLiteral("123456")));
    ASSERT_EQ(pending.size(), 1u);
    pending[0].check();
    EXPECT_EQ(readSelection(), "");
}

TEST_F(ClipboardFixture, ForeignCopyIsNeverCleared)
{
    clipboard->copy(QStringLiteral("123456"), a);
    copyElsewhere(QStringLiteral("the user's own text"));

    ASSERT_EQ(pending.size(), 1u);
    pending[0].check();
    clipboard->clearIfOurs();

    EXPECT_EQ(readSelection(), "the user's own text");
}

TEST_F(ClipboardFixture, OnlyTheLastCopysCheckClears)
{
    clipboard->copy(QStringLiteral("111111"), a);
    clipboard->copy(QStringLiteral("222222"), a);
    ASSERT_EQ(pending.size(), 2u);

    pending[0].check();
    EXPECT_EQ(readSelection(), "222222");
    pending[1].check();
    EXPECT_EQ(readSelection(), "");
}

TEST_F(ClipboardFixture, NoCheckWhileClearingIsOff)
{
    store.set(Prefs::Key::clearClipboard, false);
    clipboard->copy(QStringLiteral("123456"), a);
    EXPECT_TRUE(pending.empty());

    // Turning it on later schedules nothing for the earlier copy.
    store.set(Prefs::Key::clearClipboard, true);
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(readSelection(), "123456");
}

TEST_F(ClipboardFixture, QuitClearsOurCopy)
{
    clipboard->copy(QStringLiteral("123456"), a);
    QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
    EXPECT_EQ(readSelection(), "");
}

TEST_F(ClipboardFixture, DestructionClearsOurCopyButNotAForeignOne)
{
    clipboard->copy(QStringLiteral("123456"), a);
    clipboard.reset();
    EXPECT_EQ(readSelection(), "");

    clipboard = std::make_unique<Clipboard>(store, [](auto, auto) {});
    clipboard->copy(QStringLiteral("654321"), a);
    copyElsewhere(QStringLiteral("foreign"));
    clipboard.reset();
    EXPECT_EQ(readSelection(), "foreign");
}

// The clearing and holding rule, checked against the real clipboard and against the recording fake
// that model tests use, so the fake cannot drift from the real thing.
struct Board {
    virtual ~Board() = default;
    virtual ClipboardService& service() = 0;
    virtual void copyElsewhere(const QString& text) = 0;
    virtual QString current() = 0;
};

struct RealBoard : Board {
    explicit RealBoard(Defaults& store) : clipboard(store, [](auto, auto) {}) {}
    ClipboardService& service() override { return clipboard; }
    void copyElsewhere(const QString& text) override
    {
        const quint64 before = clipboard.changeCount();
        writeSelection(text);
        EXPECT_TRUE(TestSupport::spinUntil([&] { return clipboard.changeCount() != before; }));
    }
    QString current() override { return readSelection(); }
    Clipboard clipboard;
};

struct FakeBoard : Board {
    ClipboardService& service() override { return fake; }
    void copyElsewhere(const QString& text) override { fake.copyElsewhere(text); }
    QString current() override { return fake.text; }
    RecordingClipboard fake;
};

const QUuid idA = QUuid::createUuid();
const QUuid idB = QUuid::createUuid();

struct RuleCase {
    const char* name;
    std::function<void(Board&)> steps;
    QString remaining;                                   // what the clipboard holds afterwards
    std::vector<std::tuple<QUuid, QString, bool>> holds; // holds(id, text) answers afterwards
    friend void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }
};

const RuleCase ruleCases[] = {
    {"ClearForOtherItemKeepsCopy",
     [](Board& b) {
         b.service().copy("111111", idA);
         b.service().clearIfOurs(QSet<QUuid>{idB});
     },
     "111111",
     {{idA, "111111", true}, {idB, "111111", false}, {idA, "222222", false}}},
    {"ClearForItsItemRemovesCopy",
     [](Board& b) {
         b.service().copy("111111", idA);
         b.service().clearIfOurs(QSet<QUuid>{idB, idA});
     },
     "",
     {{idA, "111111", false}}},
    {"ClearWithoutSetRemovesCopy",
     [](Board& b) {
         b.service().copy("111111", idA);
         b.service().clearIfOurs();
     },
     "",
     {{idA, "111111", false}}},
    {"CopyWithoutIdNeverMatchesASet",
     [](Board& b) {
         b.service().copy("111111", std::nullopt);
         b.service().clearIfOurs(QSet<QUuid>{idA});
     },
     "111111",
     {{idA, "111111", false}}},
    {"ForeignCopyIsKept",
     [](Board& b) {
         b.service().copy("111111", idA);
         b.copyElsewhere("mine");
         b.service().clearIfOurs();
     },
     "mine",
     {{idA, "111111", false}, {idA, "mine", false}}},
    {"ClearAfterClearLeavesForeignCopy",
     [](Board& b) {
         b.service().copy("111111", idA);
         b.service().clearIfOurs();
         b.copyElsewhere("mine");
         b.service().clearIfOurs(QSet<QUuid>{idA});
     },
     "mine",
     {{idA, "mine", false}}},
    {"LaterCopyReplacesTheRecord",
     [](Board& b) {
         b.service().copy("https://example.com/sign-in", idA);
         b.service().copy("222222", idB);
         b.service().clearIfOurs(QSet<QUuid>{idA});
     },
     "222222",
     {{idA, "https://example.com/sign-in", false}, {idB, "222222", true}}},
};

class ClipboardRule : public testing::TestWithParam<std::tuple<RuleCase, bool>> {
protected:
    QTemporaryDir dir;
    Defaults store{dir.filePath("prefs.json")};
};

TEST_P(ClipboardRule, ClearsAndHoldsOnlyOurCurrentCopy)
{
    const auto& [rule, real] = GetParam();
    Prefs::registerDefaults(store);
    std::unique_ptr<Board> board;
    if (real) {
        board = std::make_unique<RealBoard>(store);
    } else {
        board = std::make_unique<FakeBoard>();
    }
    rule.steps(*board);
    EXPECT_EQ(board->current(), rule.remaining);
    for (const auto& [id, text, expected] : rule.holds) {
        EXPECT_EQ(board->service().holds(id, text), expected) << text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(RealAndFake, ClipboardRule,
                         testing::Combine(testing::ValuesIn(ruleCases), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Real" : "_Fake");
                         });

} // namespace
