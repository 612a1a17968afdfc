#include "UI/MenuBar/SectionTitleWidget.h"

#include "UI/Components/Plain.h"
#include "UI/Components/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

SectionTitleWidget::SectionTitleWidget(QWidget* parent) : QWidget(parent)
{
    setContentsMargins(10, 12, 10, 4);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QFont titleFont = Theme::subheadline();
    titleFont.setWeight(QFont::DemiBold);
    m_title = Plain::label(titleFont, this);
    m_count = Plain::label(Theme::subheadline(), this);
    // A label lays out a text that runs right to left (an Arabic or Hebrew weekday) from its right
    // edge unless its alignment is absolute: the title keeps to the row's leading edge and the count
    // to its trailing one, whatever the script.
    m_title->setAlignment(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter));
    m_count->setAlignment(QStyle::visualAlignment(layoutDirection(), Qt::AlignRight | Qt::AlignVCenter));
    row->addWidget(m_title, 1);
    row->addWidget(m_count);
}

void SectionTitleWidget::setTexts(const QString& title, const QColor& titleColor, const QString& count,
                                  const QColor& countColor)
{
    Plain::update(*m_title, title);
    Plain::update(*m_count, count);
    Theme::setTextColor(*m_title, titleColor);
    Theme::setTextColor(*m_count, countColor);
}
