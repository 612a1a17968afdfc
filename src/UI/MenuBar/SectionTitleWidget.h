#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

// A day's title over its rows: the day at the leading edge in semibold, its count at the trailing
// edge, each in its own colour, in whichever script the day is written. Two plain labels: a rich-text
// table would bring Qt's whole HTML and CSS document machinery into memory for three lines of text.
class SectionTitleWidget : public QWidget {
    Q_OBJECT
public:
    explicit SectionTitleWidget(QWidget* parent = nullptr);

    // Touches the labels only where something differs.
    void setTexts(const QString& title, const QColor& titleColor, const QString& count, const QColor& countColor);

private:
    QLabel* m_title = nullptr;
    QLabel* m_count = nullptr;
};
