// Holds the screensaver off while a video plays, through the freedesktop
// screensaver interface on the session bus; without a session bus (or the
// service) it quietly does nothing. Calls never wait for the bus.
// GUI thread only.
#pragma once

#include <QObject>

class ScreenSaverInhibitor : public QObject {
    Q_OBJECT
public:
    explicit ScreenSaverInhibitor(QObject* parent = nullptr);
    ~ScreenSaverInhibitor() override;
    void setInhibited(bool inhibited);
    bool inhibited() const { return _wanted; }

private:
    bool _wanted = false;
    uint _cookie = 0;         // the service's token, 0 while none is held
    bool _pending = false;    // an Inhibit call is under way
};
