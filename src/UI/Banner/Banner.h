#pragma once

#include "Model/BannerService.h"
#include "UI/Banner/BannerWindow.h"
#include "UI/CodeCard/CodeCard.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppModel;
class IconStore;
class OriginBadge;

// The arrival banner: one floating card in the top-right corner of the screen under the pointer,
// above other windows, on every workspace and never taking the focus. It slides in from the right,
// stays 25 s unless the user holds it with the pointer, and slides out again. There is one for the
// process (shared()); its window is made on first use and then reused for every banner.
//
// Its timing is one pending hide (hideTask()), replaced by every hide(): the scheduler that runs it
// is injected, so tests move through 25 s, 6 s and 1 s without waiting. A hide cancelled once its
// slide-out began (the pointer coming back) brings the card back to its place: without a compositor a
// window left faded out would still stand over other windows; a new hide during the slide-out (the
// pointer leaving) lets it go. A window hidden from outside counts as hidden. An item that leaves the model's list while its banner shows
// hides it at once, since an empty card would be a blank box. Main thread.
class Banner : public QObject, public BannerService {
    Q_OBJECT
public:
    using Work = std::function<void()>;
    // Runs `work` on the main thread once `delay` has passed.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, Work work)>;

    enum class State { hidden, slidingIn, shown, fadingOut };

    static constexpr std::chrono::milliseconds slideInDuration{220};
    static constexpr std::chrono::milliseconds slideOutDuration{200};

    // The pending automatic hide.
    class HideTask {
    public:
        // Drops the pending hide; a slide-out already under way is undone.
        void cancel();
        bool pending() const { return m_pending; }
        std::chrono::milliseconds delay() const { return m_delay; }

    private:
        friend class Banner;
        explicit HideTask(Banner& banner) : m_banner(banner) {}
        Banner& m_banner;
        quint64 m_token = 0; // a scheduled hide runs only while it still holds this token
        bool m_pending = false;
        std::chrono::milliseconds m_delay{0};
    };

    struct Options {
        Scheduler schedule = {};              // empty: main-thread timers
        std::function<bool()> reduceMotion{}; // empty: the desktop's setting and the Motion switch
        CodeCard::Clock clock = {};           // the card's copies read it; empty: the real time
        IconStore* icons = nullptr;           // empty: the shared store and badges
        OriginBadge* badges = nullptr;
    };

    explicit Banner(AppModel& model, QObject* parent = nullptr);
    Banner(AppModel& model, Options options, QObject* parent = nullptr);
    ~Banner() override;

    // The application's banner, over the application's model; never destroyed.
    static Banner& shared();

    void show(const QUuid& id) override;
    void hide(std::chrono::milliseconds after) override;
    HideTask& hideTask() { return m_hideTask; }

    State state() const { return m_state; }
    // The id shown last; absent before the first show.
    std::optional<QUuid> shownID() const { return m_id; }
    // Null until the first show.
    BannerWindow* window() const { return m_window; }
    CodeCard* card() const { return m_card.get(); }
    // Takes the window down (at the application's end).
    void closeWindow();

private:
    void ensureWindow();
    void startHide(quint64 token);
    void orderOut();
    void restore();
    void itemsChanged();
    bool reduceMotion() const;

    AppModel& m_model;
    Options m_options;
    HideTask m_hideTask;
    State m_state = State::hidden;
    std::optional<QUuid> m_id;
    QPoint m_final; // where the card shows
    std::unique_ptr<CodeCard> m_card;
    QPointer<BannerWindow> m_window;
};
