/*
 * Puts the ffp_* functions for one file or URL behind the PlayerFront interface: open creates the
 * core, each other call forwards to it, and close releases it and clears the pointer.
 */
#include "tools/vexa-play/player_front.h"

namespace {

class DirectFront : public PlayerFront {
public:
    bool open(const std::string& path, double start, const std::string& subtitle, IVideoSurface* surface,
              const FFPEventSink* sink) override
    {
        _core = ffp_open(path.c_str(), start, subtitle.empty() ? nullptr : subtitle.c_str(), 1, surface, sink);
        return _core != nullptr;
    }
    void close() override
    {
        ffp_close(_core);
        _core = nullptr;
    }
    void play() override { ffp_play(_core); }
    void pause() override { ffp_pause(_core); }
    void seek(double seconds) override { ffp_seek(_core, seconds); }
    double position() override { return ffp_position(_core); }
    double duration() override { return ffp_duration(_core); }
    CapturedImage* capture() override { return ffp_capture(_core); }
    FFPStats stats() override { return ffp_stats(_core); }

private:
    // Null before open and after close; the forwarding methods pass it on unchecked.
    PlayerCore* _core = nullptr;
};

}  // namespace

std::unique_ptr<PlayerFront> make_direct_front() { return std::make_unique<DirectFront>(); }
