#pragma once

#include <QFrame>

#include <vector>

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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A line separates two visible rows only: hidden rows take their line with them.
    void updateSeparators();

    QVBoxLayout* m_rows;
    std::vector<QWidget*> m_rowWidgets;
    std::vector<QWidget*> m_separators; // before each row but the first
};
