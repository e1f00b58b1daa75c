#include "ui/player/EngineCloser.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

void shutdownCloser()
{
    EngineCloser::instance().shutdown();
}

// A closed engine freed its decoders' frame pools, packet queues and sound
// buffers, large blocks the allocator keeps for reuse in the arenas of the
// threads that are now gone; video after video that kept memory grows.
// Handing the free pages back costs a walk over the heap, on this thread.
void giveMemoryBack()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace

EngineCloser& EngineCloser::instance()
{
    static EngineCloser closer;
    return closer;
}

EngineCloser::~EngineCloser()
{
    shutdown();
}

void EngineCloser::post(const std::string& folder, std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    bool registerExit = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _queue.push_back(Work{folder, std::move(work)});
        if (!folder.empty())
            _busy[folder]++;
        if (!_thread.joinable()) {
            _stop = false;
            _thread = std::thread([this] { run(); });
        }
        registerExit = app && app != _exitRegisteredFor;
        if (registerExit)
            _exitRegisteredFor = app;
    }
    _changed.notify_all();
    // The engine's threads use GL and the window system: they must be joined
    // while the application object still exists.
    if (registerExit)
        qAddPostRoutine(shutdownCloser);
}

bool EngineCloser::busy(const std::string& folder) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return !folder.empty() && _busy.count(folder) > 0;
}

void EngineCloser::whenFree(const std::string& folder, QObject* context, std::function<void()> then)
{
    if (!busy(folder)) {
        then();
        return;
    }
    // Queued behind every work that keeps the folder busy now.
    QPointer<QObject> guard(context);
    QObject* app = QCoreApplication::instance();
    post(std::string(), [guard, app, then = std::move(then)] {
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [guard, then] {
                if (guard)
                    then();
            },
            Qt::QueuedConnection);
    });
}

void EngineCloser::drain()
{
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [this] { return _queue.empty() && !_running; });
}

void EngineCloser::shutdown()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stop = true;
        thread = std::move(_thread);
    }
    _changed.notify_all();
    if (thread.joinable())
        thread.join();
}

void EngineCloser::run()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _changed.wait(lock, [this] { return _stop || !_queue.empty(); });
        if (_queue.empty())
            return;  // stopping, and nothing left to run
        Work work = std::move(_queue.front());
        _queue.pop_front();
        _running = true;
        lock.unlock();
        work.fn();
        work.fn = nullptr;
        lock.lock();
        if (!work.folder.empty() && --_busy[work.folder] <= 0)
            _busy.erase(work.folder);
        // Once after the last of a burst of closes; the folder is free
        // meanwhile, and drain() waits for it.
        if (_queue.empty()) {
            lock.unlock();
            giveMemoryBack();
            lock.lock();
        }
        _running = false;
        _changed.notify_all();
    }
}
