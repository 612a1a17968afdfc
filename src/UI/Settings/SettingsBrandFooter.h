#pragma once

#include <QWidget>

class QPushButton;

// The bar under every tab of the settings window: the brand heading, a flexible space and a flat,
// dimmed "About" that opens the About dialog (the scene "about"). Drawn on the window colour with a
// divider along its top edge.
class SettingsBrandFooter : public QWidget {
    Q_OBJECT
public:
    explicit SettingsBrandFooter(QWidget* parent = nullptr);

    QPushButton* aboutButton() const { return m_about; }

    static constexpr int horizontalPadding = 20;
    static constexpr int verticalPadding = 10;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyPalette();

    QPushButton* m_about;
};
