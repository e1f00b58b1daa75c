// The hand-over of pictures from the engine's video thread to the GUI thread:
// three texture sets in the GL share group, of which at most two hold
// pictures waiting to be drawn and one holds the picture on screen, kept for
// redraws (resize, expose, pause).
//
// Design: the producer (a video thread, with its own shared context current)
// takes a set that is neither on screen nor waiting, waits on the GPU until
// the consumer's last draw from it is done (fence `released`), uploads the
// planes, puts a fence `uploaded` behind the upload and queues the set. The
// consumer (the GUI thread, in the widget's context) waits on `uploaded`
// before it samples a set and puts `released` on the set it stops showing.
// The producer blocks while two sets wait; abort() wakes it and makes it
// return at once. Fields marked "lock" are guarded by `_mutex`; a set's GL
// objects belong to whichever thread holds it (being filled: the producer;
// waiting or on screen: the consumer).
#pragma once

#include <QOpenGLExtraFunctions>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class TextureQueue {
public:
    static constexpr int SET_COUNT = 3;
    static constexpr int MAX_WAITING = 2;

    enum Kind { None = -1, Yuv = 0, Rgb24 = 1, Rgb565 = 2, Rgb555 = 3 };

    struct TextureSet {
        GLuint textures[3] = {0, 0, 0};  // Y, U, V (packed RGB: the first only)
        Kind kind = None;
        int textureWidth[3] = {0, 0, 0};  // power-of-two sizes as allocated
        int textureHeight[3] = {0, 0, 0};
        int width = 0;                  // the picture, in pixels
        int height = 0;
        int wdiv = 1;
        int hdiv = 1;
        bool fullRange = false;
        bool flipped = false;           // rows were handed bottom-up
        float s = 0, t = 0;             // luma coordinates of the picture's far corner
        float chromaScale[2] = {1, 1};  // luma to chroma texture coordinates
        float chromaMax[2] = {1, 1};    // the centre of the last real chroma sample
        GLsync uploaded = nullptr;      // behind the upload; the consumer waits on it
        GLsync released = nullptr;      // behind the consumer's last draw; the producer waits on it
        uint64_t serial = 0;            // counts pictures put in this set
    };

    // Video thread, with a shared context current. One picture in the
    // surface's plane layout (see IVideoSurface::drawVideoFrame). Blocks while
    // two pictures wait; returns false without uploading once aborted.
    bool push(QOpenGLExtraFunctions* gl, Kind kind, bool fullRange, const uint8_t* y, const uint8_t* u,
              const uint8_t* v, int width, int height, int stride, int wdiv, int hdiv);

    // GUI thread. The set to draw now: the oldest waiting one, else the one
    // on screen; -1 when nothing was ever shown. `fresh` tells a waiting set.
    int peek(bool* fresh) const;
    TextureSet& set(int index) { return _sets[index]; }
    // GUI thread, widget context current: after drawing the waiting set
    // `index`, it becomes the one on screen and the previous one is released
    // behind `fence` (consumed here). A null fence releases at once.
    void shown(int index, GLsync fence, QOpenGLExtraFunctions* gl);
    int waiting() const;
    int onScreen() const;

    // Any thread: blocked and later producers return at once until reset.
    void abort();
    void reset();
    bool aborted() const;
    // GUI thread, widget context current: deletes every texture and fence.
    void release(QOpenGLExtraFunctions* gl);

    // Smallest power of two >= value (1 for 0).
    static int pow2(int value);

private:
    // Producer: makes `set` hold textures of the right kind and size.
    static void prepare(QOpenGLExtraFunctions* gl, TextureSet& set, Kind kind, int planeWidth[3], int planeHeight[3],
                        int planes);

    TextureSet _sets[SET_COUNT];
    mutable std::mutex _mutex;
    std::condition_variable _cond;
    int _waiting[MAX_WAITING] = {-1, -1};  // lock: oldest first
    int _waitingCount = 0;                 // lock
    int _onScreen = -1;                    // lock
    int _filling = -1;                     // lock: the set the producer uploads into
    bool _abort = false;                   // lock
    uint64_t _serial = 0;                  // lock
    // Producer: rows repacked for upload, kept from picture to picture
    // (a picture's worth of bytes each time otherwise).
    std::vector<uint8_t> _packed;
};
