#include "System/Clipboard.h"

#include "Values/Defaults.h"
#include "Values/Prefs.h"

#include "Async.h"
#include "CaseNames.h"
#include "PostedEvents.h"
#include "QtPrinters.h"
#include "RecordingClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// Last: the X11 headers define macros that clash with names in Qt and GoogleTest.
#include <xcb/xcb.h>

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

// Another client takes the clipboard over with this text, as a clipboard manager does with a copy;
// returns once this process has handled the change (its own handler runs before the test's).
void takeOver(const QString& text)
{
    QClipboard* system = QGuiApplication::clipboard();
    int changes = 0;
    const QMetaObject::Connection counting =
        QObject::connect(system, &QClipboard::changed,
                         [&](QClipboard::Mode mode) { changes += mode == QClipboard::Clipboard; });
    writeSelection(text);
    EXPECT_TRUE(TestSupport::spinUntil([&] { return changes > 0 && !system->ownsClipboard(); }));
    QObject::disconnect(counting);
}

// A client that takes CLIPBOARD and never answers a request for its contents, as a hung clipboard
// manager would; it gives the selection up when it goes.
class HungOwner {
public:
    HungOwner() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection)) {
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, 0, m_window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const char name[] = "CLIPBOARD";
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
        m_clipboard = reply ? reply->atom : 0;
        std::free(reply);
    }
    ~HungOwner() { xcb_disconnect(m_connection); }
    HungOwner(const HungOwner&) = delete;
    HungOwner& operator=(const HungOwner&) = delete;

    bool take()
    {
        xcb_set_selection_owner(m_connection, m_window, m_clipboard, XCB_CURRENT_TIME);
        return owns();
    }
    bool owns()
    {
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr);
        const bool result = reply && reply->owner == m_window;
        std::free(reply);
        return result;
    }

    // The names of the properties that the requests for its contents asked it to fill, in order.
    // Qt's own reads name "_QT_SELECTION"; the clipboard's short read names one of its own.
    QStringList requests()
    {
        readEvents();
        return m_requests;
    }
    // Whether another owner has taken the clipboard from it.
    bool lost()
    {
        readEvents();
        return m_lost;
    }

private:
    void readEvents()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            const int type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST) {
                const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
                m_requests.append(atomName(request->property));
            } else if (type == XCB_SELECTION_CLEAR) {
                m_lost = true;
            }
            std::free(event);
        }
    }

    QString atomName(xcb_atom_t atom)
    {
        xcb_get_atom_name_reply_t* reply =
            xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, atom), nullptr);
        const QString name =
            reply ? QString::fromLatin1(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply))
                  : QString();
        std::free(reply);
        return name;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = 0;
    QStringList m_requests;
    bool m_lost = false;
};

class ClipboardFixture : public testing::Test {
public:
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
    // What serving the paste left queued is handled first, as it would be before a late report.
    ASSERT_TRUE(TestSupport::postedEventsDelivered());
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

// A clipboard manager that ignores the secret hint takes our copy over (xclip re-owning the same
// text plays it). Before, any change of owner counted as a foreign copy, so the code stayed on the
// clipboard through the 90-second clear, the lock and the quit. Now the same text is still ours and
// goes; a different text is someone else's and stays.
struct TakeOverCase {
    const char* name;
    const char* text;                 // what the other owner holds
    void (*clear)(ClipboardFixture&); // which clear runs
    bool cleared;
    friend void PrintTo(const TakeOverCase& c, std::ostream* os) { *os << c.name; }
};

class ClipboardTakeOver : public ClipboardFixture, public testing::WithParamInterface<TakeOverCase> {};

TEST_P(ClipboardTakeOver, OurTextIsClearedWhoeverHoldsIt)
{
    const TakeOverCase& row = GetParam();
    clipboard->copy(QStringLiteral("123456"), a);
    takeOver(QString::fromUtf8(row.text));
    EXPECT_EQ(clipboard->holds(a, QStringLiteral("123456")), row.cleared) << "before the clear";

    row.clear(*this);

    EXPECT_EQ(readSelection(), row.cleared ? QString() : QString::fromUtf8(row.text));
    EXPECT_FALSE(clipboard->holds(a, QStringLiteral("123456")));
}

void deadline(ClipboardFixture& f)
{
    ASSERT_EQ(f.pending.size(), 1u);
    f.pending[0].check();
}
void lock(ClipboardFixture& f)
{
    f.clipboard->clearIfOurs();
}
void dismiss(ClipboardFixture& f)
{
    f.clipboard->clearIfOurs(QSet<QUuid>{f.a});
}
void quit(ClipboardFixture&)
{
    QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
}

INSTANTIATE_TEST_SUITE_P(Clears, ClipboardTakeOver,
                         testing::Values(TakeOverCase{"DeadlineSameText", "123456", deadline, true},
                                         TakeOverCase{"DeadlineOtherText", "1234567", deadline, false},
                                         TakeOverCase{"LockSameText", "123456", lock, true},
                                         TakeOverCase{"LockOtherText", "the user's own text", lock, false},
                                         TakeOverCase{"DismissSameText", "123456", dismiss, true},
                                         TakeOverCase{"QuitSameText", "123456", quit, true},
                                         TakeOverCase{"QuitOtherText", "12345", quit, false}),
                         TestSupport::CaseName());

// An owner that never answers is asked once, for a moment, when it takes the clipboard: on the
// clipboard's own connection with its short time-out, not through Qt's own wait of seconds, and it
// counts as someone else's copy. Nothing after that asks it again: the clears and `holds` go by the
// change count. The owner sees every request for its contents, and its losing the clipboard to our
// next copy comes after any request made before that copy.
TEST_F(ClipboardFixture, AHungOwnerStallsNothingAndIsLeftAlone)
{
    clipboard->copy(QStringLiteral("123456"), a);
    HungOwner hung;
    const quint64 before = clipboard->changeCount();
    ASSERT_TRUE(hung.take());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return clipboard->changeCount() != before; }));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !hung.requests().isEmpty(); }));
    EXPECT_EQ(hung.requests(), QStringList{QStringLiteral("VARNOLET_CLIPBOARD")})
        << "the hung owner was not asked on the clipboard's own short read";

    EXPECT_FALSE(clipboard->holds(a, QStringLiteral("123456")));
    clipboard->clearIfOurs();
    ASSERT_EQ(pending.size(), 1u);
    pending[0].check();
    EXPECT_TRUE(hung.owns());

    // A copy of ours afterwards is ours again, and its clear works as ever.
    clipboard->copy(QStringLiteral("654321"), a);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return hung.lost(); }));
    EXPECT_EQ(hung.requests().size(), 1) << "the owner was asked again";
    EXPECT_TRUE(clipboard->holds(a, QStringLiteral("654321")));
    clipboard->clearIfOurs();
    EXPECT_EQ(readSelection(), "");
}

// The clearing and holding rule, checked against the real clipboard and against the recording fake
// that model tests use, so the fake cannot drift from the real thing.
struct Board {
    virtual ~Board() = default;
    virtual ClipboardService& service() = 0;
    virtual void copyElsewhere(const QString& text) = 0;
    // Another owner takes the clipboard over with this text (which may be our own).
    virtual void takeOver(const QString& text) = 0;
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
    void takeOver(const QString& text) override { ::takeOver(text); }
    QString current() override { return readSelection(); }
    Clipboard clipboard;
};

struct FakeBoard : Board {
    ClipboardService& service() override { return fake; }
    void copyElsewhere(const QString& text) override { fake.copyElsewhere(text); }
    void takeOver(const QString& text) override { fake.copyElsewhere(text); }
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
    {"TakenOverWithOurTextIsStillOurs",
     [](Board& b) {
         b.service().copy("111111", idA);
         b.takeOver("111111");
     },
     "111111",
     {{idA, "111111", true}, {idB, "111111", false}}},
    {"TakenOverWithOurTextIsClearedForItsItem",
     [](Board& b) {
         b.service().copy("111111", idA);
         b.takeOver("111111");
         b.service().clearIfOurs(QSet<QUuid>{idA});
     },
     "",
     {{idA, "111111", false}}},
    {"TakenOverWithOurTextIsKeptForAnotherItem",
     [](Board& b) {
         b.service().copy("111111", idA);
         b.takeOver("111111");
         b.service().clearIfOurs(QSet<QUuid>{idB});
     },
     "111111",
     {{idA, "111111", true}}},
    {"TakenOverWithAnotherTextIsKept",
     [](Board& b) {
         b.service().copy("111111", idA);
         b.takeOver("111112");
         b.service().clearIfOurs();
     },
     "111112",
     {{idA, "111111", false}, {idA, "111112", false}}},
    {"OurTextAgainAfterSomeoneElsesIsNotOurs",
     [](Board& b) {
         b.service().copy("111111", idA);
         b.takeOver("111111");
         b.copyElsewhere("mine");
         b.takeOver("111111");
         b.service().clearIfOurs();
     },
     "111111",
     {{idA, "111111", false}}},
    {"TakenOverThenOurNextCopy",
     [](Board& b) {
         b.service().copy("111111", idA);
         b.takeOver("111111");
         b.service().copy("222222", idB);
         b.service().clearIfOurs(QSet<QUuid>{idA});
     },
     "222222",
     {{idA, "111111", false}, {idB, "222222", true}}},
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
