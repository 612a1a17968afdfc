#include "System/Sound.h"

#include <gtest/gtest.h>

namespace {

// The test machine has no sound device; a play must still return and report the failure.
TEST(Sound, MissingSoundOrDeviceFailsQuietly)
{
    Sound missing("varnolet-test-no-such-sound");
    EXPECT_FALSE(missing.lastResult());
    missing.play();
    ASSERT_TRUE(missing.lastResult());
    EXPECT_LT(*missing.lastResult(), 0);

    Sound arrival;
    arrival.play();
    arrival.play(); // the context opened by the first play serves the second
    EXPECT_TRUE(arrival.lastResult());
}

} // namespace
