#pragma once

#include "UI/Settings/SettingInfo.h"

#include <QToolButton>

class QLabel;

// A flat 24 × 24 button with the information symbol; pressing it opens or closes a rounded popup
// 300 wide under it with the title in the headline font over the content. A click outside closes
// the popup.
class SettingInfoWidget : public QToolButton {
    Q_OBJECT
public:
    // `content` replaces the text content of `info` in the popup (the widget takes it over).
    explicit SettingInfoWidget(SettingInfo info, QWidget* parent = nullptr, QWidget* content = nullptr);
    ~SettingInfoWidget() override;

    SettingInfo& info() { return m_info; }
    void setInfo(const QString& title, const QString& content);
    // The popup window: a rounded popover surface.
    QWidget* popup() const { return m_popup; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void present(bool shown);

    SettingInfo m_info;
    QWidget* m_popup = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_content = nullptr;
};
