#pragma once

#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

// What the model needs of the clipboard: copying a code as the application's own copy, and taking
// that copy away again only while nothing else has been copied since. `Clipboard` is the real one;
// tests use a recording fake (tests/support/lib/RecordingClipboard.h).
class ClipboardService {
public:
    // The application's last copy: the item it was made for, and the clipboard's change count right
    // after it. The clipboard still holds that copy while its change count equals `change`.
    struct Copied {
        std::optional<QUuid> id;
        quint64 change = 0;
        bool operator==(const Copied&) const = default;
    };

    virtual ~ClipboardService() = default;

    // Puts the text on the clipboard as a secret and records it as the application's last copy.
    virtual void copy(const QString& text, std::optional<QUuid> id) = 0;

    // Clears the clipboard when it still holds the application's last copy and, when a set is given,
    // that copy was made for one of the listed items (a copy made without an id then never matches).
    virtual void clearIfOurs(std::optional<QSet<QUuid>> ids = std::nullopt) = 0;

    // True when the clipboard holds exactly the application's copy made for this item: the last copy
    // was made for `id`, nothing changed the clipboard since, and its text equals `expected` (the
    // item's code, else its link's absolute text, else the empty text).
    virtual bool holds(const QUuid& id, const QString& expected) const = 0;

    // Empty until the first copy; replaced by every copy, never emptied.
    virtual std::optional<Copied> copied() const = 0;
};
