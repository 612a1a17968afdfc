/*
 * Works out and applies corrections to HOME and the XDG folder variables. `changes` only reads,
 * through the functions it is given, and returns what to set or remove, so it can be run on any
 * environment. `settle` feeds it getenv and the password database and applies each change in turn.
 * The password database is asked only when HOME is unset or empty, and its answer is used only
 * when it is an absolute path.
 */
#include "HomeEnvironment.h"

#include <QList>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace HomeEnvironment {

namespace {

const char* const kSingleFolders[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                      "XDG_RUNTIME_DIR"};
const char* const kFolderLists[] = {"XDG_CONFIG_DIRS", "XDG_DATA_DIRS"};

bool isAbsolute(const QByteArray& path)
{
    return path.startsWith('/');
}

// The home of this user's entry in the password database (which may come from the network: asked
// only when HOME does not say).
std::optional<QByteArray> passwordDatabaseHome()
{
    // sysconf gives -1 when it knows no size, so 1024 is used. On ERANGE the buffer doubles (1024,
    // 2048, …) until it reaches 1 MiB; an ERANGE at that size ends the loop with no home.
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    QByteArray buffer(suggested > 0 ? qsizetype(suggested) : 1024, Qt::Uninitialized);
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    while ((error = ::getpwuid_r(::getuid(), &entry, buffer.data(), std::size_t(buffer.size()), &found)) ==
               ERANGE &&
           buffer.size() < 1024 * 1024) {
        buffer.resize(buffer.size() * 2);
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) {
        return std::nullopt;
    }
    return QByteArray(found->pw_dir);
}

} // namespace

std::vector<Change> changes(const std::function<std::optional<QByteArray>(const char* name)>& variable,
                            const std::function<std::optional<QByteArray>()>& accountHome)
{
    std::vector<Change> result;
    // An empty HOME counts as unset.
    if (const std::optional<QByteArray> home = variable("HOME"); !home || home->isEmpty()) {
        if (const std::optional<QByteArray> own = accountHome(); own && isAbsolute(*own)) {
            result.push_back({"HOME", *own});
        }
    }
    for (const char* name : kSingleFolders) {
        // An unset variable is left alone; only a set, non-absolute one is removed.
        if (const std::optional<QByteArray> value = variable(name); value && !isAbsolute(*value)) {
            result.push_back({name, std::nullopt});
        }
    }
    for (const char* name : kFolderLists) {
        const std::optional<QByteArray> value = variable(name);
        if (!value) {
            continue;
        }
        // "/usr/share::local/share" keeps only "/usr/share", as the empty entry is not absolute
        // either. All entries dropped removes the variable; none dropped changes nothing.
        const QList<QByteArray> entries = value->split(':');
        QList<QByteArray> kept;
        for (const QByteArray& entry : entries) {
            if (isAbsolute(entry)) {
                kept << entry;
            }
        }
        if (kept.isEmpty()) {
            result.push_back({name, std::nullopt});
        } else if (kept.size() != entries.size()) {
            result.push_back({name, kept.join(':')});
        }
    }
    return result;
}

void settle()
{
    const auto variable = [](const char* name) -> std::optional<QByteArray> {
        const char* value = std::getenv(name);
        return value ? std::optional<QByteArray>(QByteArray(value)) : std::nullopt;
    };
    for (const Change& change : changes(variable, passwordDatabaseHome)) {
        // Each Change either overwrites the variable or, with no value, removes it.
        if (change.value) {
            ::setenv(change.name.constData(), change.value->constData(), 1);
        } else {
            ::unsetenv(change.name.constData());
        }
    }
}

} // namespace HomeEnvironment
