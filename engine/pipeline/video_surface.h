// What the engine asks of the object that shows its pictures, events and
// subtitles (the application's video surface, or a null surface in tools
// and tests). The engine calls these from its own threads: receivers move
// work to their main thread themselves and never block the caller for long,
// except drawVideoFrame, which may wait while the surface's frame queue is
// full.
#pragma once

#include <cstdint>
#include <string>

// The overlay that puts subtitle text on screen.
class ISubtitleOverlay {
public:
    virtual ~ISubtitleOverlay() = default;
    // Shows `text` (lines separated by '\n') for `duration_ms`. Called on the
    // subtitle thread.
    virtual void showSubtitle(const std::string& text, int64_t duration_ms) = 0;
};

// Receives the engine's events: (code, argument) pairs on engine threads.
class IPlayerNotify {
public:
    virtual ~IPlayerNotify() = default;
    virtual void notify(int code, int64_t arg) = 0;
    // The overlay for subtitles, or null when none is shown.
    virtual ISubtitleOverlay* overlayViewController() { return nullptr; }
};

class IVideoSurface {
public:
    virtual ~IVideoSurface() = default;
    // On the video thread before its first picture: a drawing context for that
    // thread (any non-null token), or null when the surface cannot draw.
    virtual void* initEGLOnThread(int pixel_format) = 0;
    // One picture, on the video thread. Planar YUV: `y` with line size
    // `stride`, `u` and `v` with line size stride / wdiv, chroma rows
    // height / hdiv. Packed RGB: `y` only, `stride` bytes per row. May block
    // while the surface's two-frame queue is full.
    virtual void drawVideoFrame(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
                                int stride, int wdiv, int hdiv) = 0;
    // Releases what initEGLOnThread returned, on the same thread.
    virtual void ReleaseEGLOnThread(void* context) = 0;
    // The receiver of events and subtitles; may be null.
    virtual IPlayerNotify* notify_delegate() = 0;
};
