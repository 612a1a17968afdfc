#pragma once

#include "Values/IncomingMessage.h"
#include "Values/SourceHealth.h"

#include "Mail/MailAccount.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <vector>

// What the model needs of the source monitor: start the sources, restart them when settings, the
// account list or the machine's state change, receive every message of a current source, note
// which sources produced codes, and the health records the interface shows. `SourceMonitor` is the
// real one; model tests use a recording stand-in (tests/support/lib/RecordingMonitor.h).
// Main thread.
class SourceMonitorService : public QObject {
    Q_OBJECT
public:
    using Deliver = std::function<void(const IncomingMessage&)>;
    using Health = std::map<QString, SourceHealth>;

    using QObject::QObject;

    // Where the messages of current sources go (the model's ingest).
    virtual void setDeliver(Deliver deliver) = 0;

    // Starts the two local sources and the accounts; once, at launch.
    virtual void start(const std::vector<MailAccount>& accounts) = 0;
    virtual void restartMessages() = 0;
    virtual void restartAppleMail() = 0;
    // Forgets accounts no longer listed and restarts every listed one.
    virtual void restartMail(const std::vector<MailAccount>& accounts) = 0;
    // Restarts one source by key ("Check Now"); a key of no source does nothing.
    virtual void check(const QString& key) = 0;

    // A message of this source produced a code or a link; a key without a record is ignored.
    virtual void receivedCode(const QString& sourceKey, const QDateTime& date) = 0;

    // One record per source key that was started at least once.
    virtual const Health& health() const = 0;

signals:
    void healthChanged();
};
