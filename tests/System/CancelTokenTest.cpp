#include "System/CancelToken.h"

#include "Async.h"
#include "PostedEvents.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(CancelToken, CopiesShareOneStateAndActionsRunLaterOnce)
{
    const CancelToken token;
    const CancelToken copy = token;
    EXPECT_FALSE(copy.isCancelled());
    EXPECT_NO_THROW(copy.check());

    QObject context;
    int runs = 0;
    copy.onCancel(&context, [&] { ++runs; });
    token.cancel();
    // The one who cancels is never re-entered: the flag is set at once, the action comes later.
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_THROW(copy.check(), CancelToken::Cancelled);
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return runs > 0; }));

    // A second run would be queued by these calls, ahead of anything queued after them.
    token.cancel();
    copy.cancel();
    ASSERT_TRUE(TestSupport::postedEventsDelivered());
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(CancelToken().isCancelled());
}

TEST(CancelToken, LinkedAfterTheCancelRunsSoon)
{
    const CancelToken token;
    token.cancel();
    QObject context;
    bool ran = false;
    token.onCancel(&context, [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(TestSupport::spinUntil([&] { return ran; }));
}

TEST(CancelToken, NothingRunsForAContextThatIsGone)
{
    for (const bool cancelFirst : {false, true}) {
        const CancelToken token;
        auto context = std::make_unique<QObject>();
        bool ran = false;
        if (cancelFirst) {
            token.cancel();
        }
        token.onCancel(context.get(), [&] { ran = true; });
        token.cancel();
        context.reset();
        ASSERT_TRUE(TestSupport::postedEventsDelivered());
        EXPECT_FALSE(ran) << (cancelFirst ? "linked after the cancel" : "linked before the cancel");
    }
}

} // namespace
