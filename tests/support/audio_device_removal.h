// Tells SDL that an output device went away, as unplugging it would. Sent
// twice: a repeated removal must be taken as one.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

inline void PushAudioDeviceRemoved(uint32_t device)
{
    SDL_Event removed{};
    removed.type = SDL_AUDIODEVICEREMOVED;
    removed.adevice.which = device;
    removed.adevice.iscapture = 0;
    SDL_PushEvent(&removed);
    SDL_PushEvent(&removed);
}
