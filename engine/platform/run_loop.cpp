#include "engine/platform/run_loop.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "engine/support/ffp_thread.h"

namespace {

struct Task {
    run_loop_task task;
    void* owner;
    void* arg;
};

// Never destroyed: a process may exit while the thread still runs.
std::mutex& g_lock = *new std::mutex;
std::condition_variable& g_changed = *new std::condition_variable;
std::deque<Task>& g_tasks = *new std::deque<Task>;  // guarded by g_lock
const void* g_running = nullptr;   // owner of the task being run, guarded by g_lock
int g_users = 0;                   // guarded by g_lock
// Raised by each stop. A thread runs only while the generation it started
// in is current: a retain may start the next thread before the stopped one
// has woken, and a shared quit flag cleared by that retain would keep the
// old thread running beside the new one, running tasks at the same time.
uint64_t g_generation = 0;         // guarded by g_lock
bool g_started = false;            // guarded by g_lock
ffp_thread_t g_thread;
thread_local bool t_is_run_loop = false;

void* run_loop_main(void* arg)
{
    t_is_run_loop = true;
    const auto generation = uint64_t(reinterpret_cast<uintptr_t>(arg));
    std::unique_lock<std::mutex> hold(g_lock);
    for (;;) {
        g_changed.wait(hold, [generation] { return g_generation != generation || !g_tasks.empty(); });
        if (g_generation != generation)
            break;
        Task task = g_tasks.front();
        g_tasks.pop_front();
        g_running = task.owner;
        hold.unlock();
        task.task(task.owner, task.arg);
        hold.lock();
        // After a stop the mark may already be the next thread's.
        if (g_generation == generation || g_running == task.owner)
            g_running = nullptr;
        g_changed.notify_all();
    }
    return nullptr;
}

}  // namespace

bool run_loop_retain()
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_users == 0) {
        if (ffp_thread_create(&g_thread, run_loop_main, reinterpret_cast<void*>(uintptr_t(g_generation))) != 0)
            return false;
        g_started = true;
    }
    g_users++;
    return true;
}

void run_loop_release()
{
    ffp_thread_t thread;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_users == 0 || --g_users > 0)
            return;
        g_generation++;
        g_tasks.clear();
        g_started = false;
        thread = g_thread;
        g_changed.notify_all();
    }
    ffp_thread_join(thread, nullptr);
}

void run_loop_post(run_loop_task task, void* owner, void* arg)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_started)
        return;
    g_tasks.push_back({task, owner, arg});
    g_changed.notify_all();
}

void run_loop_cancel(const void* owner)
{
    std::unique_lock<std::mutex> hold(g_lock);
    for (auto it = g_tasks.begin(); it != g_tasks.end();)
        it = it->owner == owner ? g_tasks.erase(it) : it + 1;
    if (t_is_run_loop)
        return;
    g_changed.wait(hold, [owner] { return g_running != owner; });
}

bool run_loop_is_current() { return t_is_run_loop; }
