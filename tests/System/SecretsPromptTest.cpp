// Before any Qt header: GLib names a struct member "signals", which Qt defines as a macro.
#include <libsecret/secret.h>

#include "System/Secrets.h"

#include "KeyringControl.h"
#include "Outcome.h"
#include "PostedEvents.h"
#include "PromptKeyring.h"
#include "QtPrinters.h"
#include "SecretFailure.h"

#include <QDBusConnection>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <optional>

// Last: the X11 headers define macros that clash with names in Qt and GoogleTest.
#include <xcb/xcb.h>

// A keyring request while the keyring's unlock prompt is open on the display (PromptKeyring.h).
// The main thread must keep running its event loop all the while: events queued before the request
// and while its prompt is up are delivered before it ends, and the test itself, on that thread,
// dismisses the prompt. Dismissing it ends the request with its failure.

namespace {

using namespace std::chrono_literals;

// Whether a window of that process is mapped and viewable on the display: the prompter's dialog is
// up and waits for the user. (No window manager runs on the test display, so the dialog is a child
// of the root window.)
bool showsAWindow(uint pid)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool shown = false;
    if (!xcb_connection_has_error(connection)) {
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_query_tree_reply_t* tree =
            atom && atom->atom ? xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr)
                               : nullptr;
        const xcb_window_t* children = tree ? xcb_query_tree_children(tree) : nullptr;
        for (int i = 0; tree && i < xcb_query_tree_children_length(tree) && !shown; ++i) {
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, children[i], atom->atom, XCB_ATOM_CARDINAL, 0, 1),
                nullptr);
            const bool ofPid = property && xcb_get_property_value_length(property) == 4 &&
                               *static_cast<const quint32*>(xcb_get_property_value(property)) == pid;
            std::free(property);
            if (ofPid) {
                xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                    connection, xcb_get_window_attributes(connection, children[i]), nullptr);
                shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                std::free(attributes);
            }
        }
        std::free(tree);
        std::free(atom);
    }
    xcb_disconnect(connection);
    return shown;
}

TEST_F(SecretsPrompt, MainThreadRunsWhileThePromptIsOpenAndTheRequestFailsWhenDismissed)
{
    const QString key = "pat-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "@imap.example.test";
    Secrets::setBlocking("pw", key);
    KeyringControl::lockEverything();

    QDBusConnection watch = QDBusConnection::connectToBus(address, "prompt-test");
    ASSERT_TRUE(watch.isConnected());
    auto result = std::make_shared<TestSupport::Outcome<std::optional<QString>>>();
    // Queued before the request starts: a request that held the main thread until its end would let
    // it run only afterwards.
    std::optional<bool> unfinishedAtTheFirstEvent;
    QTimer::singleShot(0, [&] { unfinishedAtTheFirstEvent = !result->finished; });
    QCoro::Task<void> reading = TestSupport::detail::capture(Secrets::read(key), result);

    // The keyring opens its prompt: the prompter comes up on the display and the read waits on it.
    uint prompter = 0;
    ASSERT_TRUE(TestSupport::spinUntil([&] { return (prompter = prompterProcess(watch)) != 0; }, 20s))
        << "no prompt was opened";
    ASSERT_TRUE(TestSupport::spinUntil([&] { return showsAWindow(prompter); }, 20s))
        << "the prompter showed no window";
    ASSERT_TRUE(TestSupport::postedEventsDelivered());
    EXPECT_EQ(unfinishedAtTheFirstEvent, true) << "the main thread waited on the request";
    ASSERT_FALSE(result->finished) << "the read did not wait on the open prompt";

    // Nobody answers; the prompt goes away (its window is closed with its process). The read ends
    // only now, as a locked keyring that was not unlocked.
    ASSERT_EQ(::kill(pid_t(prompter), SIGTERM), 0);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return result->finished; }, 20s));
    const std::optional<Secrets::Failure> failure = result->errorAs<Secrets::Failure>();
    ASSERT_TRUE(failure.has_value()) << "a dismissed prompt must not read as a stored or absent item";
    EXPECT_EQ(failure->status(), Secrets::Code::interactionNotAllowed);
    QDBusConnection::disconnectFromBus("prompt-test");
}

} // namespace
