#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>

#include <functional>
#include <optional>

class QWidget;

// Keeps a top-level window inside the available area of its screen, its window-manager frame
// included, and opens it centred: a window of its own in the middle of the area, a sheet (a window
// with a parent) over the middle of its parent, moved inside the area where it would cross an
// edge. The window is never larger than its wanted size, and lower where the area is lower (its
// content scrolls there). The window manager tells the frame only once the window is on screen, so
// the fit is made with the frame of another window of the application, and again as soon as the
// window's own frame is known. A window that is already shown and asks again (its content grew)
// keeps its top edge where the area allows. Main thread.
class ScreenFit : public QObject {
public:
    // The size the window would take on an unlimited screen, asked at every fit.
    using Wanted = std::function<QSize()>;

    // Watches `window` (a top-level widget) from now on; owned by it. A window whose minimum and
    // maximum size are equal keeps a fixed size, now that of the fit.
    ScreenFit(QWidget& window, Wanted wanted);
    // The one attached to `window`, if any.
    static ScreenFit* of(const QWidget& window);

    // Fits again now (the wanted size changed).
    void fit();
    // Fits for an available area given instead of the screen's (tests, scenes).
    void fitTo(const QRect& available);

    // The window's geometry (its frame not included): at most `wanted`, its frame (`frame` around
    // it) inside `available`, the frame centred on `centre` as far as the area allows.
    static QRect placed(QSize wanted, const QRect& available, const QMargins& frame, QPoint centre);
    // The height `window`'s layout takes at the window's width: a wrapping text's height depends on
    // the width it gets, which a plain size hint does not know. Laid out first.
    static int contentHeight(QWidget& window);
    // As placed(), the frame's top-left corner kept at `corner` instead of centred, as far as the
    // area allows.
    static QRect kept(QSize wanted, const QRect& available, const QMargins& frame, QPoint corner);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(bool centred);
    QRect available() const;
    QMargins frame() const;

    QWidget& m_window;
    Wanted m_wanted;
    std::optional<QRect> m_given;
    std::optional<QMargins> m_fittedFrame; // the frame the last fit was made for, once shown
    bool m_shown = false;
    bool m_centred = true; // how the last fit placed the window
    QPoint m_placedAt;     // where it put the frame's corner
};
