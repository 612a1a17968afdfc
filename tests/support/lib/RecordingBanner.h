#pragma once

// The arrival banner for tests of the model: records every show and hide in order, as "show <id>"
// and "hide <milliseconds>". Link the test with VarnoletApp.

#include "Model/BannerService.h"

#include <QStringList>

class RecordingBanner : public BannerService {
public:
    QStringList calls;
    std::vector<QUuid> shown; // the ids of the shows, in order

    void show(const QUuid& id) override
    {
        shown.push_back(id);
        calls << QStringLiteral("show ") + id.toString(QUuid::WithoutBraces);
    }

    void hide(std::chrono::milliseconds after) override
    {
        calls << QStringLiteral("hide %1").arg(after.count());
    }
};
