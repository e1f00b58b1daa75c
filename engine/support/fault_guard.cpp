#include "engine/support/fault_guard.h"

#include <pthread.h>

#include <csignal>
#include <cstdlib>

namespace {

struct ThreadFaultRecord {
    void* user_data;
    ffp_fault_callback callback;
};

pthread_key_t g_record_key;
pthread_once_t g_key_once = PTHREAD_ONCE_INIT;

void create_key() { pthread_key_create(&g_record_key, free); }

void on_fault(int sig)
{
    auto* record = static_cast<ThreadFaultRecord*>(pthread_getspecific(g_record_key));
    if (!record) {
        // Not a guarded engine thread (the main thread, a UI or library
        // thread): ending it quietly would leave a process without its main
        // loop, so let the fault take its default course.
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    if (record->callback)
        record->callback(record->user_data);
    pthread_exit(nullptr);
}

}  // namespace

void ffp_install_fault_handlers()
{
    pthread_once(&g_key_once, create_key);

    struct sigaction action {};
    action.sa_handler = on_fault;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGABRT, &action, nullptr);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);

    signal(SIGPIPE, SIG_IGN);
}

void ffp_set_thread_fault_handler(void* user_data, ffp_fault_callback callback)
{
    pthread_once(&g_key_once, create_key);
    auto* record = static_cast<ThreadFaultRecord*>(pthread_getspecific(g_record_key));
    if (!record) {
        record = static_cast<ThreadFaultRecord*>(calloc(1, sizeof(ThreadFaultRecord)));
        if (!record)
            return;
        pthread_setspecific(g_record_key, record);
    }
    record->user_data = user_data;
    record->callback = callback;
}
