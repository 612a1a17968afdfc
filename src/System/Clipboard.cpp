#include "Clipboard.h"

#include "Model/Values/Defaults.h"
#include "Model/Values/Prefs.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <utility>

Clipboard::Clipboard(Defaults& defaults, Scheduler schedule, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_schedule(std::move(schedule)),
      m_clipboard(QGuiApplication::clipboard())
{
    if (!m_schedule) {
        m_schedule = [this](std::chrono::milliseconds delay, Check check) {
            QTimer::singleShot(delay, this, std::move(check));
        };
    }
    connect(m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) { changed(mode); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { clearIfOurs(); });
}

Clipboard::~Clipboard()
{
    clearIfOurs();
}

void Clipboard::changed(int mode)
{
    if (mode != QClipboard::Clipboard) {
        return;
    }
    // Our own writes are counted where they are made; a signal that comes while we write, or while
    // the clipboard is still ours, is the echo of one of them. Anything else is someone else's copy.
    if (m_writing || (m_clipboard && m_clipboard->ownsClipboard())) {
        return;
    }
    ++m_change;
}

void Clipboard::copy(const QString& text, std::optional<QUuid> id)
{
    if (!m_clipboard) {
        return;
    }
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(QString::fromLatin1(secretHintType), QByteArrayLiteral("secret"));
    ++m_change;
    m_writing = true;
    m_clipboard->setMimeData(data, QClipboard::Clipboard);
    m_writing = false;
    const quint64 change = m_change;
    m_copied = Copied{id, change};

    if (m_defaults.boolValue(Prefs::Key::clearClipboard)) {
        // The check looks at this copy's count, not at `copied`, and is never cancelled: a later copy
        // simply makes the count differ.
        m_schedule(clearDelay, [self = QPointer<Clipboard>(this), change] {
            if (self && self->m_change == change) {
                self->clear();
            }
        });
    }
}

bool Clipboard::stillOurs() const
{
    return m_copied && m_change == m_copied->change;
}

void Clipboard::clearIfOurs(std::optional<QSet<QUuid>> ids)
{
    if (ids && !(m_copied && m_copied->id && ids->contains(*m_copied->id))) {
        return;
    }
    if (stillOurs()) {
        clear();
    }
}

bool Clipboard::holds(const QUuid& id, const QString& expected) const
{
    if (!m_copied || m_copied->id != id || !stillOurs() || !m_clipboard) {
        return false;
    }
    // The count says the clipboard is still ours, so this reads our own data without asking another
    // client.
    const QMimeData* data = m_clipboard->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText()) {
        return false;
    }
    return data->text() == expected;
}

void Clipboard::clear()
{
    if (!m_clipboard) {
        return;
    }
    ++m_change;
    m_writing = true;
    m_clipboard->clear(QClipboard::Clipboard);
    m_writing = false;
}
