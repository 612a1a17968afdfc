#pragma once

// The window system the application runs on. In a Wayland session Qt would make it a native Wayland
// client, where the tray's place, the banner's place, typing and the hot keys are out of reach (they
// need X11): there it asks for XWayland instead, as long as the session has an X display and the user
// has not chosen a platform (QT_QPA_PLATFORM) themselves.
//
// Made just before the QApplication, told once it exists. The choice is the application's own: the
// variable it set is taken out again, so the programs it starts (a browser, a mail application) run
// as the session would have them.
class PlatformChoice {
public:
    PlatformChoice();
    // The QApplication exists.
    void made();

    PlatformChoice(const PlatformChoice&) = delete;
    PlatformChoice& operator=(const PlatformChoice&) = delete;

private:
    bool m_set = false;
};
