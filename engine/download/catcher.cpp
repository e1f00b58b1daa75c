/*
 * Puts the plain function interface on top of VPlaylistCatchManager: each function casts the
 * opaque pointer back to the manager and forwards the call. A null manager does nothing, and so
 * does id -1 for every job call. catcher_new takes one reference with AddRef and hands it out;
 * catcher_close stops every job through CloseAll and then drops that reference with Release, so
 * the pointer must not be used after it.
 */
#include "engine/download/catcher.h"

#include "engine/download/VPlaylistCatchManager.h"

namespace {

// The static_cast from void is valid only because every catcher_t comes from catcher_new, which
// returns a VPlaylistCatchManager.
VPlaylistCatchManager* as_manager(catcher_t* manager) { return static_cast<VPlaylistCatchManager*>(manager); }

}  // namespace

catcher_t* catcher_new()
{
    auto* manager = new VPlaylistCatchManager();
    manager->AddRef();
    return manager;
}

void catcher_close(catcher_t* manager)
{
    if (!manager)
        return;
    as_manager(manager)->CloseAll();
    as_manager(manager)->Release();
}

int32_t catcher_open(catcher_t* manager, const char* url, const char* dir)
{
    // A null manager gives -1, the same id every other function ignores.
    return manager ? as_manager(manager)->OpenJob(url, dir, nullptr) : -1;
}

void catcher_start(catcher_t* manager, int32_t id)
{
    if (manager && id != -1)
        as_manager(manager)->StartJob(id);
}

void catcher_query(catcher_t* manager, int32_t id, int32_t* status, int32_t* speed, int32_t* percent,
                   int64_t* duration_ms, uint64_t* bytes)
{
    if (manager && id != -1)
        as_manager(manager)->GetJobInfo(id, status, speed, percent, duration_ms, bytes);
}

void catcher_stop(catcher_t* manager, int32_t id)
{
    if (manager && id != -1)
        as_manager(manager)->StopJob(id);
}

void catcher_remove(catcher_t* manager, int32_t id)
{
    if (manager && id != -1)
        as_manager(manager)->RemoveJob(id);
}

void catcher_abort_opens(catcher_t* manager)
{
    if (manager)
        as_manager(manager)->AbortOpens();
}

void catcher_set_idle_notify(catcher_t* manager, int32_t id, void (*notify)(void*), void* arg)
{
    if (!manager || id == -1)
        return;
    // An unknown id yields a null job, so nothing is set.
    if (RefPtr<CPlaylistCatch> job = as_manager(manager)->FindJob(id))
        job->SetIdleNotify(notify, arg);
}

void catcher_set_variant_choice(catcher_t* manager, int max_height, int64_t max_bandwidth)
{
    if (manager)
        as_manager(manager)->SetVariantChoice(max_height, max_bandwidth);
}
