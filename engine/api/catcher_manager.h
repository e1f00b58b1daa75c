// The typed face of the download manager that the offline queue holds as an
// opaque catcher pointer: the playlist player takes the manager itself, so
// playing a video that downloads attaches to the queue's own job.
#pragma once

#include "engine/download/VPlaylistCatchManager.h"
#include "engine/download/catcher.h"
#include "engine/support/ref_count.h"

// A holder of the manager behind `catcher` (made by catcher_new), adding a
// reference of its own; empty for a null catcher.
inline RefPtr<VPlaylistCatchManager> catcher_manager(catcher_t* catcher)
{
    return RefPtr<VPlaylistCatchManager>(static_cast<VPlaylistCatchManager*>(catcher));
}
