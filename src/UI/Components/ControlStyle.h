#pragma once

#include <QProxyStyle>

class QLineEdit;

// The one look of the stock controls, laid over the desktop's style and installed once for the
// whole application:
// - plain push buttons are quiet capsules sized like the action buttons (their minimum height and
//   side padding); the default button of a dialog and a checked button are prominent, a button in
//   the destructive role has red text;
// - a tool button with a split menu is one capsule with a chevron on its right, the chevron part
//   opening the menu;
// - scroll bars are thin, without arrow buttons: a rounded knob on a clear track;
// - menu separators are hairlines of the text colour, which show in a light and a dark palette; a
//   destructive menu entry has red text;
// - dialog buttons carry no stock icons;
// - a panel field (a line edit on a panel that draws the field) has no frame or background of its
//   own and takes only its text's height.
// Flat and borderless buttons keep the desktop style's look.
class ControlStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Over `base` (taken over), or the desktop's default style when none is given.
    explicit ControlStyle(QStyle* base = nullptr);

    // Makes it the application's style; call once, before any widget is made.
    static void install(QStyle* base = nullptr);

    // The destructive role of a button or a menu entry: its text is drawn red.
    static void setDestructive(QObject& control, bool destructive = true);
    static bool isDestructive(const QObject* control);
    // Makes `field` a panel field.
    static void setPanelField(QLineEdit& field);

    static constexpr int scrollBarExtent = 10;
    static constexpr int scrollBarKnobInset = 2;
    static constexpr int scrollBarMinimumKnob = 24;
    static constexpr int menuIndicatorWidth = 16;
    static constexpr qreal menuIndicatorSymbolSize = 14;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                           const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    void polish(QWidget* widget) override;
    // Qt hands every application palette (the desktop's included) through here before use.
    void polish(QPalette& palette) override;
    using QProxyStyle::polish;
};
