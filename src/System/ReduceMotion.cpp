// GIO first: its headers use the word `signals`, which Qt's headers turn into a macro.
#include <gio/gio.h>

#include "ReduceMotion.h"

namespace ReduceMotion {

namespace {

struct Setting {
    GSettings* settings = nullptr; // kept for the process: it delivers the changes
    bool reduced = false;
};

void changed(GSettings* settings, const gchar*, gpointer data)
{
    static_cast<Setting*>(data)->reduced = !g_settings_get_boolean(settings, "enable-animations");
}

Setting* open()
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default(); // not owned
    if (!source) {
        return nullptr;
    }
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema) {
        return nullptr;
    }
    const bool hasKey = g_settings_schema_has_key(schema, "enable-animations");
    g_settings_schema_unref(schema);
    if (!hasKey) {
        return nullptr;
    }
    auto* setting = new Setting;
    setting->settings = g_settings_new("org.gnome.desktop.interface");
    g_signal_connect(setting->settings, "changed::enable-animations", G_CALLBACK(changed), setting);
    changed(setting->settings, "enable-animations", setting);
    return setting;
}

} // namespace

bool isOn()
{
    static Setting* setting = open();
    return setting && setting->reduced;
}

} // namespace ReduceMotion
