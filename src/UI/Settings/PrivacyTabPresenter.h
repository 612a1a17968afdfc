#pragma once

#include "UI/Settings/SettingItem.h"

#include <QString>

#include <vector>

class AppModel;

// The Privacy tab: plain Boolean settings on their preference keys, the history period and "Clear
// Now". There is no screen-capture row: X11 cannot keep a window out of a capture ("hideFromCapture"
// stays registered and is never written here).
//
// The period offers 1, 7 and 30 days; a stored period that is none of them (written outside the
// application) shows as one more entry with the days the model uses, and is never written back.
// Choosing another period stores it, then restarts Messages, Apple Mail and the mail accounts once
// each; choosing the period in force does nothing.
class PrivacyTabPresenter : public SettingSectionsPresenter {
public:
    struct Text {
        static QString onScreen() { return QStringLiteral("On Screen"); }
        static QString clipboardAndNetwork() { return QStringLiteral("Clipboard and Network"); }
        static QString history() { return QStringLiteral("History"); }
        static QString days(qint64 days);
        static QString clearNow() { return QStringLiteral("Clear Now"); }
    };

    // Row ids: the preference keys, and these two.
    static constexpr QLatin1StringView periodId{"historyDays"};
    static constexpr QLatin1StringView clearId{"clearHistory"};

    explicit PrivacyTabPresenter(AppModel& model);

    std::vector<SettingSection> sections() const override;
    void toggle(const QString& id, bool on) override;
    void press(const QString& id) override;
    void choose(const QString& id, int index) override;

    // The periods offered, in days, in order; the one in force is among them.
    std::vector<qint64> periods() const;
    void choosePeriod(qint64 days);

private:
    AppModel& m_model;
};
