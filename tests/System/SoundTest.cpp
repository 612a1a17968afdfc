#include "System/Sound.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

bool canberraMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libcanberra");
}

// Sound is off by default: the library and its back-ends are loaded only by the first play.
// (First in the file: the other test plays.)
TEST(Sound, LoadsTheLibraryOnTheFirstPlay)
{
    Sound arrival;
    EXPECT_FALSE(canberraMapped()) << "loaded before any sound";
    arrival.play();
    EXPECT_TRUE(canberraMapped());
}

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
