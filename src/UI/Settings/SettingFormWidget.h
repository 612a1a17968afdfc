#pragma once

#include <QScrollArea>

class QVBoxLayout;
class SettingPanelWidget;

// A grouped settings form: a scroll area of section headers, each over a framed panel of rows (a
// grouping named by its header, for assistive technology).
class SettingFormWidget : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingFormWidget(QWidget* parent = nullptr);

    // A new section at the end; an empty header gives a panel without a header.
    SettingPanelWidget* addSection(const QString& header);
    // Free content under the sections (a caption, a button row).
    void addWidget(QWidget* widget);

private:
    QVBoxLayout* m_sections;
    int m_panels = 0;
};
