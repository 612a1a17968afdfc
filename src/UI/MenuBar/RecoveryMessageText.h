#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <functional>
#include <vector>

class QMimeData;

// The read-only text of a recovery mail. Its text leaves only through `onCopy` (the model's gated
// copy): Copy (Ctrl+C, Ctrl+Insert, the Copy key) and the menu's "Copy" hand over the selection as
// it stands in the mail; no selection goes to the X11 PRIMARY selection, to a drag or to the text
// view's own clipboard code. The menu is exactly "Copy" and "Select All".
//
// The text is shown without control and bidirectional-control characters (the document drops CR
// anyway and ends lines with U+2029): every shown character remembers where it stands in the mail,
// so a selection maps back to the mail's exact characters, CR LF line ends included.
class RecoveryMessageText : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit RecoveryMessageText(QWidget* parent = nullptr);

    // Replaces the text only when it differs, so the selection survives unrelated updates.
    void setMessage(const QString& text);
    const QString& message() const { return m_message; }
    // The selection as it stands in the mail; empty without one.
    QString selectedMessageText() const;

    // Until set, every copy is refused.
    std::function<bool(const QString&)> onCopy = [](const QString&) {
        return false;
    };

    // Hands the selection to onCopy (nothing without a selection).
    void copySelection();
    // Selects the whole text, as Ctrl+A and the menu do.
    void selectEverything();

    // What a drag, PRIMARY or the text view's clipboard code would get: nothing.
    QMimeData* createMimeDataFromSelection() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;

private:
    // Runs a base handler with the selection taken away while it runs, so the handler's X11
    // selection update finds nothing to publish, and puts it back afterwards.
    template <typename Handler> void withoutPublishing(Handler handler);

    QString m_message;
    struct Span {
        qsizetype start; // a line feed's span takes in the CR before it
        qsizetype end;   // one past the character
    };
    std::vector<Span> m_spans; // per shown character, where it stands in m_message
};
