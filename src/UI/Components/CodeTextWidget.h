#pragma once

#include "UI/Components/CodeText.h"

#include <QWidget>

class QGraphicsBlurEffect;
class QPropertyAnimation;

// A CodeText on one line, centred, shrinking its font to fit the width down to 45 %. Concealing
// blurs it (an ease-out of 0.15 s where motion is on).
class CodeTextWidget : public QWidget {
    Q_OBJECT
public:
    explicit CodeTextWidget(CodeText text, QWidget* parent = nullptr);

    void setText(CodeText text);
    const CodeText& text() const { return m_text; }
    // The scale the text is drawn at in the current width (1 when it fits).
    qreal fittedScale() const;
    qreal currentBlurRadius() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyBlur(bool animated);

    CodeText m_text;
    QGraphicsBlurEffect* m_blur;
    QPropertyAnimation* m_blurAnimation;
};
