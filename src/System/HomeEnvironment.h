#pragma once

#include <QByteArray>

#include <functional>
#include <optional>
#include <vector>

// The home folder and the XDG base folders as this process and the programs it starts see them. Qt
// (QDir::homePath, QStandardPaths), GLib and the child processes read them from the environment at
// each use, so they are put right once, first thing in main, before any thread runs or any path is
// read, whatever the mode:
// - HOME unset or empty is the home the password database gives the user; Qt would take "/" and
//   keep the settings in /.config.
// - XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME and XDG_RUNTIME_DIR that do not
//   hold an absolute path are removed, and the relative entries of XDG_CONFIG_DIRS and
//   XDG_DATA_DIRS dropped: the XDG base directory rules count them invalid, and Qt would take them
//   from the current folder (an import run in one folder would keep its settings where the
//   application, started elsewhere, never looks). Without them the defaults under the home apply.
namespace HomeEnvironment {

// One variable to set to `value`, or to remove when there is none.
struct Change {
    QByteArray name;
    std::optional<QByteArray> value;
    bool operator==(const Change&) const = default;
};

// What an environment read through `variable` (nothing: not set) needs changed; `accountHome` is
// the home the password database gives, asked only when HOME needs it (nothing: no entry).
std::vector<Change> changes(const std::function<std::optional<QByteArray>(const char* name)>& variable,
                            const std::function<std::optional<QByteArray>()>& accountHome);

// Makes those changes to this process's environment. Only while no other thread runs.
void settle();

} // namespace HomeEnvironment
