// Snapshots: the video thread converts the current picture into an RGB 5-6-5
// buffer on request; the requester turns it into RGBA.
#pragma once

#include <cstdint>

struct AVFrame;
struct PlayerCore;

// On the video thread while a capture is requested: converts `frame` (null:
// nothing to convert yet) and clears the request.
void snapshot_take(PlayerCore* core, const AVFrame* frame);

// Converts `count` RGB 5-6-5 pixels to RGBA with alpha 255.
void rgb565_to_rgba(const uint16_t* source, uint8_t* rgba, int count);
