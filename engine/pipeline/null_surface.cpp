/*
 * Keeps only each picture's size, width divisor and a running count in atomics that other threads
 * can read; pixels are ignored.
 */
#include "engine/pipeline/null_surface.h"

void* NullSurface::initEGLOnThread(int) { return &_context_token; }

void NullSurface::drawVideoFrame(const uint8_t*, const uint8_t*, const uint8_t*, int width, int height, int,
                                 int wdiv, int)
{
    _width.store(width);
    _height.store(height);
    _wdiv.store(wdiv);
    _frames.fetch_add(1);
}

void NullSurface::ReleaseEGLOnThread(void*) {}
