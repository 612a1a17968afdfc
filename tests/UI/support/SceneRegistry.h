#pragma once

#include <QDateTime>
#include <QPalette>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

// The screenshot scenes: each view's scene file registers its named scenes here, each with the size
// of its image and a factory for the widget to show; varnolet_scenes renders every one of them in a
// light and a dark palette. A scene file adds itself with a static Registrar, so no list elsewhere
// names it:
//
//     static const SceneRegistry::Registrar scenes{
//         {"brand-tile", {80, 60}, [](const SceneContext& context) { return ...; }},
//     };
struct SceneContext {
    QDateTime now; // the fixed clock every scene reads instead of the current time
    bool dark;     // the dark palette is the application's palette
    QPalette palette;
};

struct Scene {
    QString name; // the PNG's name: "<name>-light.png", "<name>-dark.png"; lower case and dashes
    QSize size;   // in device-independent pixels; the PNG has twice as many
    std::function<std::unique_ptr<QWidget>(const SceneContext&)> make;
};

namespace SceneRegistry {

void add(Scene scene);
// Every registered scene, in the order of their names.
std::vector<Scene> all();

struct Registrar {
    Registrar(std::initializer_list<Scene> scenes);
};

} // namespace SceneRegistry
