/*
 * Keeps a process-wide table from identifier to opener, created on first use. add replaces any
 * earlier entry, and has and open both treat an empty function like a missing one.
 */
#include "UI/Scenes.h"

#include <QHash>

namespace Scenes {

namespace {

QHash<QString, Opener>& openers()
{
    static QHash<QString, Opener> table;
    return table;
}

} // namespace

void add(const QString& identifier, Opener opener)
{
    openers().insert(identifier, std::move(opener));
}

bool has(const QString& identifier)
{
    const auto found = openers().constFind(identifier);
    return found != openers().constEnd() && bool(*found);
}

bool open(const QString& identifier)
{
    const auto found = openers().constFind(identifier);
    if (found == openers().constEnd() || !*found) {
        return false;
    }
    (*found)();
    return true;
}

} // namespace Scenes
