#pragma once

// The source monitor for tests of the model: records every call in order ("start 2",
// "restartMessages", "restartAppleMail", "restartMail 2", "check <key>", "receivedCode <key>"), keeps the
// deliver callback so the test can hand messages in as a source would, and serves health records the test
// sets. Link the test with VarnoletApp.

#include "Model/SourceMonitorService.h"

#include <QStringList>

class RecordingMonitor : public SourceMonitorService {
public:
    QStringList calls;
    std::vector<MailAccount> accounts; // the list of the last start or restartMail
    Deliver deliver;
    Health records;

    void setDeliver(Deliver given) override { deliver = std::move(given); }

    void start(const std::vector<MailAccount>& given) override
    {
        accounts = given;
        calls << QStringLiteral("start %1").arg(given.size());
    }

    void restartMessages() override { calls << QStringLiteral("restartMessages"); }
    void restartAppleMail() override { calls << QStringLiteral("restartAppleMail"); }

    void restartMail(const std::vector<MailAccount>& given) override
    {
        accounts = given;
        calls << QStringLiteral("restartMail %1").arg(given.size());
    }

    void check(const QString& key) override { calls << QStringLiteral("check ") + key; }

    void receivedCode(const QString& sourceKey, const QDateTime& date) override
    {
        calls << QStringLiteral("receivedCode ") + sourceKey;
        if (records.contains(sourceKey)) {
            records[sourceKey].recordCode(date);
        }
    }

    const Health& health() const override { return records; }

    void setHealth(Health given)
    {
        records = std::move(given);
        emit healthChanged();
    }
};
