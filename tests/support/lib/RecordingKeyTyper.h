#pragma once

// A key typer for tests of its users: it records every request and, like the real one, asks the
// permission only later, when the test calls run() (the real typer asks on the main thread after the
// modifier wait). Link the test with VarnoletSystem.

#include "System/KeyTyperService.h"

#include <QStringList>

#include <vector>

class RecordingKeyTyper : public KeyTyperService {
public:
    struct Request {
        QString text;
        Predicate allowed;
    };

    std::vector<Request> pending; // requested, not yet run
    QStringList typed;            // texts whose permission answered true, in order
    QStringList refused;          // texts whose permission answered false
    bool isTrusted = true;        // what trusted() answers

    void type(const QString& text, Predicate allowed) override
    {
        pending.push_back({text, std::move(allowed)});
    }

    bool trusted() const override { return isTrusted; }

    // Asks each pending request's permission, in order, and "types" the allowed ones.
    QStringList run()
    {
        auto requests = std::move(pending);
        pending.clear();
        QStringList now;
        for (auto& r : requests) {
            if (r.allowed && r.allowed()) {
                typed.append(r.text);
                now.append(r.text);
            } else {
                refused.append(r.text);
            }
        }
        return now;
    }
};
