/*
 * Collects scenes in a function-local static list, built on first use, so static Registrars in any
 * file can add scenes before main; all() hands out a copy sorted by name.
 */
#include "SceneRegistry.h"

#include <algorithm>

namespace SceneRegistry {

namespace {

std::vector<Scene>& scenes()
{
    static std::vector<Scene> list;
    return list;
}

} // namespace

void add(Scene scene)
{
    scenes().push_back(std::move(scene));
}

std::vector<Scene> all()
{
    std::vector<Scene> sorted = scenes();
    std::sort(sorted.begin(), sorted.end(), [](const Scene& a, const Scene& b) { return a.name < b.name; });
    return sorted;
}

Registrar::Registrar(std::initializer_list<Scene> list)
{
    for (const Scene& scene : list) {
        add(scene);
    }
}

} // namespace SceneRegistry
