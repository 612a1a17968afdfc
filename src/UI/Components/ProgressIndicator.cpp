#include "ProgressIndicator.h"

ProgressIndicator::ProgressIndicator(QWidget* parent) : QProgressBar(parent)
{
    // A range of nothing is the style's busy bar, animated by the style itself.
    setRange(0, 0);
    setTextVisible(false);
    setFixedSize(width, height);
}
