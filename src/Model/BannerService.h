#pragma once

#include <QUuid>

#include <chrono>

// What the model needs of the arrival banner: show one of its items as a card in the top-right
// corner, and take the card away again after a while. The menu-bar interface supplies the real
// banner; until it does the model has none and these calls are not made. Tests use a recording
// stand-in (tests/support/lib/RecordingBanner.h). Main thread.
class BannerService {
public:
    static constexpr std::chrono::milliseconds defaultHide{25'000};

    virtual ~BannerService() = default;

    // Shows the model's item with this id and schedules its own hiding after defaultHide, as
    // hide(defaultHide) would. No item with the id: nothing is shown (and a banner showing is
    // taken down), since an empty card would stand as a blank box over the desktop.
    virtual void show(const QUuid& id) = 0;

    // Cancels a pending hide, then hides the banner once `after` has passed.
    virtual void hide(std::chrono::milliseconds after) = 0;
};
