// The per-thread fault guard: a crash inside an engine thread ends that thread
// alone and tells its owner, instead of taking the whole application down.
#pragma once

using ffp_fault_callback = void (*)(void* user_data);

// Once, at program start: the handler for SIGABRT, SIGSEGV and SIGBUS, the
// thread-local key of the per-thread records, and SIGPIPE ignored.
void ffp_install_fault_handlers();

// Registers the calling thread as guarded; `callback(user_data)` runs on that
// thread if it faults, right before the thread ends.
void ffp_set_thread_fault_handler(void* user_data, ffp_fault_callback callback);
