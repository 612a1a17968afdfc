#pragma once

#include <QProgressBar>

// The small progress indicator of a step that has no measure of its progress: a short, thin bar
// that keeps moving while it is shown (the recovery window's check, a Google sign-in waiting for the
// browser, the Bitwarden sheet reading the client). One control everywhere, so every wait looks
// the same.
class ProgressIndicator : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressIndicator(QWidget* parent = nullptr);

    static constexpr int width = 48;
    static constexpr int height = 6;
};
