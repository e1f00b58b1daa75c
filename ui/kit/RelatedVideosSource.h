// A detail screen told where the videos beside it come from when that is
// not the screen that opened it (the play history opens its rows so).
// Main thread only.
#pragma once

#include "app/content/Video.h"

#include <functional>

class RelatedVideosSource {
public:
    virtual ~RelatedVideosSource() = default;
    // Read each time the screen lists its related videos, so that a video
    // opened in place sees the list as it is then.
    virtual void setRelatedVideos(std::function<VideoList()> source) = 0;
};
