// The two families of the function interface behind one face for the tool.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/api/ffp_api.h"

class PlayerFront {
public:
    virtual ~PlayerFront() = default;
    virtual bool open(const std::string& path, double start, const std::string& subtitle, IVideoSurface* surface,
                      const FFPEventSink* sink) = 0;
    virtual void close() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(double seconds) = 0;
    virtual double position() = 0;
    virtual double duration() = 0;
    virtual CapturedImage* capture() = 0;
    virtual FFPStats stats() = 0;
};

// ffp_* over a file or URL.
std::unique_ptr<PlayerFront> make_direct_front();
// ffpl_* over a local playlist or a web playlist address.
std::unique_ptr<PlayerFront> make_playlist_front();
// The variant of a master playlist the playlist fronts made from now on
// play (VPlaylistCatchManager::SetVariantChoice); 0 for no limit.
void set_variant_choice(int max_height, int64_t max_bandwidth);
// Prints the variants of the master playlist at `path` one a line
// ("BANDWIDTH WIDTHxHEIGHT CODECS ADDRESS", "-" for what is not stated) to
// stdout. False when it cannot be had or read.
bool print_variants(const std::string& path);

// True when `path` plays through the playlist front: its name ends in "m3u8"
// (a web address's query and fragment aside, as signed addresses carry one)
// and it is not a local playlist that FFmpeg's own reader plays (see
// ffpl_local_entries_only).
bool plays_as_playlist(const std::string& path);
