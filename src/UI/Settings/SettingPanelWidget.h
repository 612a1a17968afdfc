#pragma once

#include <QFrame>

class QVBoxLayout;

// A framed group of setting rows: a rounded panel in the base colour with a hairline, the rows
// separated by thin lines.
class SettingPanelWidget : public QFrame {
    Q_OBJECT
public:
    explicit SettingPanelWidget(QWidget* parent = nullptr);

    // Adds a row (the panel takes it over) under the ones before it.
    void addRow(QWidget* row);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_rows;
};
