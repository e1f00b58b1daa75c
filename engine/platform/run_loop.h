// The run-loop thread: one thread that runs posted tasks one at a time, in the
// order they were posted. It stands in for the application's main run loop
// for engine call-backs that expect to run serially there (the audio queue's
// output call-backs).
//
// Design: the thread exists while at least one user holds it
// (run_loop_retain/run_loop_release); the last release stops and joins it.
// Tasks carry an owner so that an owner can cancel its pending tasks and wait
// for a running one before it goes away.
#pragma once

using run_loop_task = void (*)(void* owner, void* arg);

// Starts the thread on the first retain. Returns false when it cannot start.
bool run_loop_retain();
// Stops and joins the thread on the last release; pending tasks are dropped.
// Never call from the run-loop thread itself.
void run_loop_release();

// Queues `task(owner, arg)`; safe from any thread. Dropped when no thread runs.
void run_loop_post(run_loop_task task, void* owner, void* arg);
// Drops the queued tasks of `owner` and waits until none of its tasks runs.
// From the run-loop thread itself it only drops the queued ones.
void run_loop_cancel(const void* owner);
// True on the run-loop thread.
bool run_loop_is_current();
