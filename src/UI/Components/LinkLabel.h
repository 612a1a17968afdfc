#pragma once

#include <QLabel>
#include <QString>

// A link on a line of its own, the way the sheets point to a help page: shown as the label's link,
// opened in the browser by a click, and a Tab stop (a label's link is otherwise reached by the mouse
// only) that opens on Return, Enter or Space and shows the focus ring while it has the focus.
// Assistive technology gets a link named by its words, whose press action opens it.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    LinkLabel(const QString& text, const QString& address, QWidget* parent = nullptr);

    QString linkText() const { return m_text; }
    QString address() const { return m_address; }
    // What a click does: the address in the desktop's browser.
    void open() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // One stop: Tab goes on to the next control instead of through the text's links.
    bool focusNextPrevChild(bool next) override;

private:
    QString m_text;
    QString m_address;
};
