// Seek latency through the playlist API: plays a playlist, seeks to targets
// spread over it (never on a keyframe), and prints per seek the time from
// the request to the first picture drawn after it and the first position
// reported there, then the medians.
//
//   seek_latency_bench PLAYLIST.m3u8 [seeks]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "engine/api/ffp_api.h"
#include "engine/api/ffpl_api.h"
#include "engine/support/ffp_clock.h"

namespace {

// Notes when a seek has finished, the first picture after it and the first
// position after it.
class Watch : public IVideoSurface, public IPlayerNotify {
public:
    void* initEGLOnThread(int) override { return this; }
    void ReleaseEGLOnThread(void*) override {}
    IPlayerNotify* notify_delegate() override { return this; }
    void drawVideoFrame(const uint8_t*, const uint8_t*, const uint8_t*, int, int, int, int, int) override
    {
        std::lock_guard<std::mutex> hold(_lock);
        if (_seek_done && _picture_us == 0)
            _picture_us = ffp_now_us();
        _changed.notify_all();
    }
    void notify(int code, int64_t arg) override
    {
        std::lock_guard<std::mutex> hold(_lock);
        if (code == FFP_EVENT_PLAYING)
            _playing = true;
        if (code == FFP_EVENT_SEEK && arg == 0)
            _seek_done = true;
        if (code == FFP_EVENT_POSITION && _seek_done && _landed < 0)
            _landed = arg;
        _changed.notify_all();
    }

    void Arm()
    {
        std::lock_guard<std::mutex> hold(_lock);
        _seek_done = false;
        _picture_us = 0;
        _landed = -1;
    }
    bool WaitPlaying()
    {
        std::unique_lock<std::mutex> hold(_lock);
        return _changed.wait_for(hold, std::chrono::seconds(30), [&] { return _playing; });
    }
    // The time of the first picture after the seek and where it landed.
    bool WaitLanding(uint64_t* picture_us, int64_t* landed_ms)
    {
        std::unique_lock<std::mutex> hold(_lock);
        bool ok = _changed.wait_for(hold, std::chrono::seconds(30), [&] { return _picture_us != 0 && _landed >= 0; });
        *picture_us = _picture_us;
        *landed_ms = _landed;
        return ok;
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    bool _playing = false;
    bool _seek_done = false;
    uint64_t _picture_us = 0;
    int64_t _landed = -1;
};

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fputs("usage: seek_latency_bench PLAYLIST.m3u8 [seeks]\n", stderr);
        return 2;
    }
    int seeks = argc > 2 ? atoi(argv[2]) : 15;
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    Watch watch;
    RefPtr<VPlaylistCatchManager> manager = MakeRef<VPlaylistCatchManager>();
    FFPlayerHandle* handle = ffpl_open(manager, argv[1], 0, 0, &watch);
    if (!handle || !watch.WaitPlaying()) {
        fputs("cannot play the playlist\n", stderr);
        return 1;
    }
    double duration = ffpl_duration(handle);
    std::vector<double> latencies, errors;
    for (int i = 0; i < seeks; i++) {
        // Spread over the playlist, forwards and back, between keyframes.
        double target = 1.37 + double((i * 7) % seeks) * (duration - 3) / seeks;
        ffp_sleep_us(700000);
        watch.Arm();
        uint64_t asked = ffp_now_us();
        ffpl_seek(handle, target);
        uint64_t picture = 0;
        int64_t landed = 0;
        if (!watch.WaitLanding(&picture, &landed)) {
            printf("seek %d to %.2f: no picture\n", i, target);
            continue;
        }
        double latency = double(picture - asked) / 1000;
        double error = double(landed) - target * 1000;
        latencies.push_back(latency);
        errors.push_back(std::abs(error));
        printf("seek %2d to %6.2f s: picture after %6.1f ms, landed %+6.0f ms from the target\n", i, target, latency,
               error);
    }
    printf("vexa seek: median %.1f ms to the first picture, median %.0f ms from the target (%zu seeks)\n",
           Median(latencies), Median(errors), latencies.size());
    ffpl_close(handle);
    manager->CloseAll();
    return 0;
}
