// Main-thread hand-off over a queue of our own that a queued Qt call drains,
// so tasks keep their order and a waiting main thread can drain it too.
#include "platform/RunLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <deque>
#include <mutex>
#include <thread>

namespace platform {
namespace {

std::mutex g_queueLock;
std::deque<std::function<void()>> g_queue;  // guarded by g_queueLock
bool g_drainScheduled = false;              // guarded by g_queueLock

// Without an application object the main thread is the one that ran the
// static initialisers, i.e. the thread of main().
const std::thread::id g_fallbackMainThread = std::this_thread::get_id();

void scheduleDrainLocked() {
    if (g_drainScheduled)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;  // drained once an application exists and someone queues again
    g_drainScheduled = true;
    QMetaObject::invokeMethod(app, [] { runMainQueue(); }, Qt::QueuedConnection);
}

}  // namespace

void runOnMain(std::function<void()> fn) {
    if (!fn)
        return;
    std::lock_guard<std::mutex> lock(g_queueLock);
    g_queue.push_back(std::move(fn));
    scheduleDrainLocked();
}

bool isMainThread() {
    if (QCoreApplication* app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == g_fallbackMainThread;
}

int runMainQueue() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(g_queueLock);
        g_drainScheduled = false;
        tasks.swap(g_queue);
    }
    int count = 0;
    for (auto& task : tasks) {
        task();
        ++count;
    }
    return count;
}

struct Timer::Impl {
    QTimer timer;
    std::function<void()> fn;
};

Timer::Timer() : _impl(std::make_unique<Impl>()) {}

Timer::~Timer() { invalidate(); }

std::unique_ptr<Timer> Timer::scheduled(double seconds, bool repeats, std::function<void()> fn) {
    std::unique_ptr<Timer> timer(new Timer());
    Impl* impl = timer->_impl.get();
    impl->fn = std::move(fn);
    impl->timer.setSingleShot(!repeats);
    impl->timer.setTimerType(Qt::PreciseTimer);
    int ms = seconds <= 0 ? 0 : static_cast<int>(seconds * 1000.0 + 0.5);
    QObject::connect(&impl->timer, &QTimer::timeout, [impl] {
        // Copy: the call-back may destroy the timer that runs it.
        std::function<void()> callback = impl->fn;
        if (callback)
            callback();
    });
    impl->timer.start(ms);
    return timer;
}

void Timer::invalidate() {
    if (_impl) {
        _impl->timer.stop();
        _impl->fn = nullptr;
    }
}

bool Timer::isValid() const { return _impl && _impl->timer.isActive(); }

}  // namespace platform
