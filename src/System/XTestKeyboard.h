#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

// The keyboard as the typing thread sees it: its own X connection (never Qt's, which belongs to the
// main thread), the modifiers the user holds, and XTest key presses that produce given characters.
//
// A character is typed with the key that gives it in the current layout group, with or without
// Shift, worked out from the current locked modifiers, so letters come out right with Caps Lock on.
// A character that no key gives (say "é" on a US layout) is put on a spare key code, the way the
// system's own input tools do it, and stays there until restoreSpares(). Clients read a changed map
// only when they get round to its notice, so giving the key back right after the press could leave
// a busy client reading the map without the character: the caller restores once typing has been
// idle for a while.
//
// Use from one thread only.
class XTestKeyboard {
public:
    // Null when the display cannot be opened or lacks XTEST or XKB.
    static std::unique_ptr<XTestKeyboard> open(const QByteArray& displayName);
    ~XTestKeyboard();
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    // Shift, Control, Alt or Super physically down (Caps Lock and Num Lock do not count).
    bool modifiersHeld();

    // Reads the current key map and modifier state; call before the characters of one text.
    void begin();
    // One key-down and key-up (with Shift around it when needed) per code point of the character.
    void press(const QString& character);
    // Gives every borrowed spare key code its empty mapping back (also done on destruction).
    void restoreSpares();

private:
    struct Impl;
    explicit XTestKeyboard(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};
