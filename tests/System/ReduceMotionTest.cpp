// GNOME's enable-animations read through the installed schema, on GSettings' memory backend so the
// user's settings are neither read nor written. The second run (System_ReduceMotionWithoutSchemaTest)
// has no schema at all: asking GSettings for it would abort the process.

// GIO first: its headers use the word `signals`, which Qt's headers turn into a macro.
#include <gio/gio.h>

#include "System/ReduceMotion.h"

#include <gtest/gtest.h>

namespace {

bool schemaInstalled()
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (schema) {
        g_settings_schema_unref(schema);
    }
    return schema != nullptr;
}

// Change notices arrive through the main context, as the application's event loop runs it.
void deliverNotices()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

TEST(ReduceMotion, FollowsGnomesEnableAnimations)
{
    if (!schemaInstalled()) {
        GTEST_SKIP() << "the GNOME interface schema is not installed here";
    }
    EXPECT_FALSE(ReduceMotion::isOn());
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    // Each change reaches the setting read at the first call; none asks GSettings again.
    for (const bool animations : {false, true, false, true}) {
        g_settings_set_boolean(settings, "enable-animations", animations);
        deliverNotices();
        EXPECT_EQ(ReduceMotion::isOn(), !animations) << "enable-animations " << animations;
    }
    g_object_unref(settings);
}

TEST(ReduceMotion, WithoutTheSchemaMotionStaysOn)
{
    if (schemaInstalled()) {
        GTEST_SKIP() << "covered by the run without schemas";
    }
    EXPECT_FALSE(ReduceMotion::isOn());
}

} // namespace
