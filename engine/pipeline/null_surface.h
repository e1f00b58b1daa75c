// A surface that draws nothing: it counts pictures and passes events and
// subtitles to an optional receiver. Used headless by tools and tests.
#pragma once

#include <atomic>

#include "engine/pipeline/video_surface.h"

class NullSurface : public IVideoSurface {
public:
    explicit NullSurface(IPlayerNotify* receiver = nullptr) : _receiver(receiver) {}

    void* initEGLOnThread(int pixel_format) override;
    void drawVideoFrame(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height, int stride,
                        int wdiv, int hdiv) override;
    void ReleaseEGLOnThread(void* context) override;
    IPlayerNotify* notify_delegate() override { return _receiver; }

    int frames() const { return _frames.load(); }
    int last_width() const { return _width.load(); }
    int last_height() const { return _height.load(); }
    int last_wdiv() const { return _wdiv.load(); }

private:
    IPlayerNotify* _receiver;
    std::atomic<int> _frames{0};
    std::atomic<int> _width{0};
    std::atomic<int> _height{0};
    std::atomic<int> _wdiv{0};
    int _context_token = 0;
};
