// Runs the application's main loop in tests of the Qt-based layers: Qt events
// (timers, queued hand-offs) and the platform's main queue, until a condition
// holds. Header only, so the engine's tests never link Qt through the kit.
#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/RunLoop.h"

// True once done() holds; false when `seconds` pass first.
inline bool PumpUntil(const std::function<bool()>& done, double seconds = 60)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        platform::runMainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
