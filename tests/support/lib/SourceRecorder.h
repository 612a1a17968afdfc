#pragma once

// Records what a source reports through its callbacks, in order, and checks that every report
// arrives on the main thread.

#include "Values/SourceCallbacks.h"
#include "SourcePrinters.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <variant>
#include <vector>

// The ids of the messages, in order (the row ids for the local stores).
inline QStringList messageIDs(const std::vector<IncomingMessage>& messages)
{
    QStringList ids;
    for (const auto& message : messages) {
        ids << message.messageID.value_or(QString());
    }
    return ids;
}

class SourceRecorder {
public:
    // A delivered message, recorded by its id (the row id for the local stores).
    struct Delivered {
        QString messageID;
        bool operator==(const Delivered&) const = default;
    };
    using Report = std::variant<SourceStatus, SourceEvent, Delivered>;

    SourceCallbacks callbacks()
    {
        return SourceCallbacks{
            [this](const SourceStatus& status) { add(status); },
            [this](const IncomingMessage& message) {
                messages.push_back(message);
                add(Delivered{message.messageID.value_or(QString())});
            },
            [this](const SourceEvent& event) { add(event); },
        };
    }

    std::vector<Report> reports;
    std::vector<IncomingMessage> messages;
    bool offMainThread = false;

    std::vector<SourceStatus> statuses() const { return only<SourceStatus>(); }
    std::vector<SourceEvent> events() const { return only<SourceEvent>(); }
    QStringList messageIDs() const { return ::messageIDs(messages); }
    std::size_t count(SourceEvent::Case kind) const
    {
        std::size_t n = 0;
        for (const auto& event : events()) {
            n += event.kind() == kind;
        }
        return n;
    }

private:
    void add(Report report)
    {
        offMainThread = offMainThread || QThread::currentThread() != QCoreApplication::instance()->thread();
        reports.push_back(std::move(report));
    }

    template <typename T> std::vector<T> only() const
    {
        std::vector<T> result;
        for (const auto& report : reports) {
            if (const T* value = std::get_if<T>(&report)) {
                result.push_back(*value);
            }
        }
        return result;
    }
};

inline void PrintTo(const SourceRecorder::Delivered& delivered, std::ostream* os)
{
    *os << "deliver(" << delivered.messageID.toStdString() << ')';
}
