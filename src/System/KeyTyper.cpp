#include "KeyTyper.h"

#include "Accessibility.h"
#include "XTestKeyboard.h"

#include <QGuiApplication>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <X11/Xlib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace {
constexpr std::chrono::milliseconds spareKeyRestoreDelay{2000};
} // namespace

// What the typing thread and the main thread share: the stop flag, and the answer of `allowed`.
struct KeyTyper::Shared {
    std::mutex mutex;
    std::condition_variable answered;
    std::atomic<bool> stopping{false};
};

class KeyTyper::Worker : public QObject {
public:
    Worker(QByteArray displayName, std::shared_ptr<Shared> shared, QObject* mainContext)
        : m_displayName(std::move(displayName)), m_shared(std::move(shared)), m_mainContext(mainContext)
    {
    }

    void run(const QString& text, const Predicate& allowed, const Predicate& modifiersHeld,
             const Press& press)
    {
        const Predicate held =
            modifiersHeld ? modifiersHeld : Predicate([this] { return realModifiersHeld(); });

        // The loop never ends early: a user who lets go and presses again inside the window is
        // waited for again.
        for (int check = 0; check < modifierChecks; ++check) {
            if (stopping()) {
                return;
            }
            if (held()) {
                QThread::msleep(static_cast<unsigned long>(modifierPause.count()));
            }
        }
        if (held() || stopping()) {
            return;
        }
        if (!askOnMainThread(allowed)) {
            return;
        }

        XTestKeyboard* keys = press ? nullptr : keyboard();
        if (keys) {
            if (m_restore) {
                m_restore->stop();
            }
            keys->begin();
        }
        QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
        qsizetype start = 0;
        while (start < text.size() && !stopping()) {
            qsizetype end = clusters.toNextBoundary();
            if (end < 0) {
                end = text.size();
            }
            const QString character = text.mid(start, end - start);
            if (press) {
                press(character);
            } else if (keys) {
                keys->press(character);
            }
            QThread::msleep(static_cast<unsigned long>(characterPause.count()));
            start = end;
        }
        if (keys) {
            restoreSparesLater();
        }
    }

private:
    bool stopping() const { return m_shared->stopping.load(); }

    XTestKeyboard* keyboard()
    {
        if (!m_opened) {
            m_opened = true;
            if (!m_displayName.isEmpty()) {
                m_keyboard = XTestKeyboard::open(m_displayName);
            }
        }
        return m_keyboard.get();
    }

    // Spare keys borrowed for unusual characters go back once typing has been idle long enough for
    // every client to have read them.
    void restoreSparesLater()
    {
        if (!m_restore) {
            m_restore = new QTimer(this);
            m_restore->setSingleShot(true);
            m_restore->setInterval(spareKeyRestoreDelay);
            connect(m_restore, &QTimer::timeout, this, [this] {
                if (m_keyboard) {
                    m_keyboard->restoreSpares();
                }
            });
        }
        m_restore->start();
    }

    bool realModifiersHeld()
    {
        XTestKeyboard* keys = keyboard();
        return keys && keys->modifiersHeld();
    }

    // Blocks this thread, never the main one, until the main thread has answered. A KeyTyper that
    // goes away meanwhile drops the question and sets the stop flag, which ends the wait.
    bool askOnMainThread(const Predicate& allowed)
    {
        auto answer = std::make_shared<std::optional<bool>>();
        QMetaObject::invokeMethod(
            m_mainContext,
            [shared = m_shared, answer, allowed] {
                const bool value = allowed ? allowed() : false;
                std::lock_guard lock(shared->mutex);
                *answer = value;
                shared->answered.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(m_shared->mutex);
        m_shared->answered.wait(lock, [&] { return answer->has_value() || stopping(); });
        return answer->value_or(false) && !stopping();
    }

    QByteArray m_displayName;
    std::shared_ptr<Shared> m_shared;
    QObject* m_mainContext;
    bool m_opened = false;
    std::unique_ptr<XTestKeyboard> m_keyboard;
    QTimer* m_restore = nullptr;
};

namespace {

// The display Qt itself is connected to, so typing reaches the same screen; empty without X11.
QByteArray qtDisplayName()
{
    if (!Accessibility::isTrusted()) {
        return {};
    }
    Display* display = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
    return QByteArray(DisplayString(display));
}

} // namespace

KeyTyper::KeyTyper(QObject* parent)
    : QObject(parent), m_displayName(qtDisplayName()), m_shared(std::make_shared<Shared>())
{
}

KeyTyper::Worker* KeyTyper::worker()
{
    // The thread starts with the first text: most runs never type, and an idle thread still holds
    // its stack, its event loop and a heap arena of its own.
    if (!m_worker) {
        m_worker = new Worker(m_displayName, m_shared, this);
        m_worker->moveToThread(&m_thread);
        // The worker is deleted on its own thread, so its X connection is closed where it was used.
        connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
        m_thread.setObjectName(QStringLiteral("key-typer"));
        m_thread.start();
    }
    return m_worker;
}

KeyTyper::~KeyTyper()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
    }
    m_shared->answered.notify_all();
    m_thread.quit();
    m_thread.wait();
}

void KeyTyper::type(const QString& text, Predicate allowed)
{
    type(text, std::move(allowed), {}, {});
}

void KeyTyper::type(const QString& text, Predicate allowed, Predicate modifiersHeld, Press press)
{
    Worker* worker = this->worker();
    QMetaObject::invokeMethod(
        worker,
        [worker, text, allowed = std::move(allowed), modifiersHeld = std::move(modifiersHeld),
         press = std::move(press)] { worker->run(text, allowed, modifiersHeld, press); },
        Qt::QueuedConnection);
}

bool KeyTyper::trusted() const
{
    return Accessibility::isTrusted();
}
