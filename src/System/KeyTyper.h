#pragma once

#include "KeyTyperService.h"

#include <QByteArray>
#include <QObject>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>

// Types text into the focused field of whatever application is in front, as XTest key presses.
//
// All typing runs on one serial "key-typer" thread, so two texts never interleave: a second request
// waits until the first has finished. Each request first waits while the user holds a modifier
// (50 checks, sleeping 20 ms whenever one is down), gives up when one is still held, then asks
// `allowed` on the main thread, and then presses one character (extended grapheme cluster) after
// another with a 15 ms pause after each. The main thread only enqueues; it never waits on the thread.
class KeyTyper : public QObject, public KeyTyperService {
    Q_OBJECT
public:
    using Press = std::function<void(const QString& character)>;

    static constexpr int modifierChecks = 50;
    static constexpr std::chrono::milliseconds modifierPause{20};
    static constexpr std::chrono::milliseconds characterPause{15};

    // Create on the main thread, after the QGuiApplication: the typing thread opens its own
    // connection to the display Qt uses.
    explicit KeyTyper(QObject* parent = nullptr);
    // Stops the typing thread; a request still waiting or typing ends early.
    ~KeyTyper() override;

    // With the real modifier test and key presses.
    void type(const QString& text, Predicate allowed) override;
    // `modifiersHeld` and `press` run on the typing thread; an empty one means the real one.
    void type(const QString& text, Predicate allowed, Predicate modifiersHeld, Press press);

    bool trusted() const override;

private:
    class Worker;
    struct Shared;

    Worker* worker();

    QByteArray m_displayName;
    QThread m_thread;
    Worker* m_worker = nullptr;
    std::shared_ptr<Shared> m_shared;
};
