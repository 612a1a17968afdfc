#pragma once

// A local store that plays a script, for the tests of what drives stores (the local watcher, the
// source monitor): each open answers the next scripted result (the last one repeats); each read
// likewise, and a read can be held at a gate until the test lets it go. It records the calls in
// order, and on which thread it was destroyed.

#include "Messages/LocalStore.h"
#include "Messages/SQLiteReader.h"

#include <QStringList>
#include <QThread>

#include <deque>
#include <memory>
#include <mutex>
#include <semaphore>

class ScriptedStore : public LocalStore {
public:
    struct Open {
        std::optional<QString> problem;
        bool busy = false; // thrown as SQLiteReader::Failure, as a locked database does
    };
    struct Read {
        std::vector<IncomingMessage> messages;
        bool fails = false;
    };

    struct Script {
        std::mutex mutex;
        std::deque<Open> opens{Open{}};
        std::deque<Read> reads{Read{}};
        QStringList calls;
        std::binary_semaphore* readGate = nullptr; // a read waits on it when set
        QThread* destroyedOn = nullptr;
        QThread* calledOn = nullptr; // the thread of the latest call
        qint64 position = 0;
        QDateTime since;
    };

    explicit ScriptedStore(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
    ~ScriptedStore() override
    {
        std::lock_guard lock(m_script->mutex);
        m_script->destroyedOn = QThread::currentThread();
    }

    QString name() const override { return "Apple Mail"; }
    qint64 position() const override
    {
        std::lock_guard lock(m_script->mutex);
        return m_script->position;
    }
    std::optional<QString> open(const QDateTime& since) override
    {
        std::lock_guard lock(m_script->mutex);
        m_script->calls << "open";
        m_script->calledOn = QThread::currentThread();
        m_script->since = since;
        const Open result = next(m_script->opens);
        if (result.busy) {
            throw SQLiteReader::Failure();
        }
        return result.problem;
    }
    std::vector<IncomingMessage> newMessages() override
    {
        std::binary_semaphore* gate = nullptr;
        {
            std::lock_guard lock(m_script->mutex);
            gate = m_script->readGate;
        }
        if (gate) {
            gate->acquire();
        }
        std::lock_guard lock(m_script->mutex);
        m_script->calls << "read";
        m_script->calledOn = QThread::currentThread();
        const Read result = next(m_script->reads);
        if (result.fails) {
            throw SQLiteReader::Failure();
        }
        m_script->position += qint64(result.messages.size());
        return result.messages;
    }
    void close() override
    {
        std::lock_guard lock(m_script->mutex);
        m_script->calls << "close";
        m_script->calledOn = QThread::currentThread();
    }

private:
    template <typename T> static T next(std::deque<T>& queue)
    {
        T value = queue.front();
        if (queue.size() > 1) {
            queue.pop_front();
        }
        return value;
    }

    std::shared_ptr<Script> m_script;
};
