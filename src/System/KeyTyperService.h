#pragma once

#include <QString>

#include <functional>

// What the model needs of key typing: type a code into the focused field of another application, as
// real key presses, when a permission predicate allows it at the moment of typing. `KeyTyper` is the
// real one; tests use a recording fake (tests/support/lib/RecordingKeyTyper.h).
class KeyTyperService {
public:
    using Predicate = std::function<bool()>;

    virtual ~KeyTyperService() = default;

    // Queues the text and returns at once. `allowed` is asked on the main thread just before typing;
    // when it answers false nothing is typed. Nothing is reported back.
    virtual void type(const QString& text, Predicate allowed) = 0;

    // Whether typed keys can reach other applications at all (see Accessibility::isTrusted()).
    virtual bool trusted() const = 0;
};
