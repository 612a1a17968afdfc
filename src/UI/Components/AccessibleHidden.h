#pragma once

class QObject;
class QWidget;

// Widgets that show for the eye alone (a glyph beside the words that say the same thing) are left
// out of what assistive technology sees, as if they were not there: Qt lists every child widget of a
// container, so the container is given an interface that lists the others only.
namespace AccessibleHidden {

// Leaves `widget` out of its parent's accessible children. Call it before the parent is shown.
void hide(QWidget& widget);
bool isHidden(const QObject& object);

} // namespace AccessibleHidden
