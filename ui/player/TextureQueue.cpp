/*
 * Passes decoded pictures from one producer thread to one consumer through three texture sets.
 * push picks a set that is neither on screen nor waiting, uploads into it outside the lock and
 * appends it to the waiting list. The consumer reads the oldest waiting set with peek, draws it,
 * then calls shown, which moves it on screen and hands the old on-screen set back behind a fence.
 * `_mutex` guards only the indices, counters and the abort flag; GL work happens outside it,
 * ordered by the `uploaded` and `released` fences.
 */
#include "ui/player/TextureQueue.h"

#include <cstring>
#include <vector>

namespace {

// Records the format actually allocated, so 5-5-5 and 5-6-5 pictures of the same size share
// textures without reallocating.
TextureQueue::Kind rgb555Kind(TextureQueue::Kind kind)
{
    return kind == TextureQueue::Rgb555 ? TextureQueue::Rgb565 : kind;
}

// The wait is queued on the GPU, not on this thread, so it needs no time-out.
void waitAndDelete(QOpenGLExtraFunctions* gl, GLsync& fence)
{
    // A null fence means the set was never shown or was already waited on; nulling it afterwards
    // makes a second call do nothing.
    if (!fence)
        return;
    gl->glWaitSync(fence, 0, GL_TIMEOUT_IGNORED);
    gl->glDeleteSync(fence);
    fence = nullptr;
}

}  // namespace

// pow2(720) gives 1024 and pow2(1024) gives 1024; pow2(0) and any negative value give 1 because
// the loop never runs.
int TextureQueue::pow2(int value)
{
    int result = 1;
    while (result < value)
        result <<= 1;
    return result;
}

void TextureQueue::prepare(QOpenGLExtraFunctions* gl, TextureSet& set, Kind kind, int planeWidth[3],
                           int planeHeight[3], int planes)
{
    // A fresh set has kind None, so its first picture always allocates; only the planes in use are
    // compared.
    bool same = set.kind == kind;
    for (int p = 0; same && p < planes; p++)
        same = set.textures[p] && set.textureWidth[p] == pow2(planeWidth[p]) && set.textureHeight[p] == pow2(planeHeight[p]);
    if (same)
        return;
    // A set keeps its textures only for the same kind and sizes: a change of
    // chroma layout, of format or of size reallocates all of them.
    gl->glDeleteTextures(3, set.textures);
    std::memset(set.textures, 0, sizeof set.textures);
    set.kind = kind;
    for (int p = 0; p < 3; p++) {
        set.textureWidth[p] = p < planes ? pow2(planeWidth[p]) : 0;
        set.textureHeight[p] = p < planes ? pow2(planeHeight[p]) : 0;
    }
    // Only `planes` names are generated; the slots left over stay 0 after the memset.
    gl->glGenTextures(planes, set.textures);
    for (int p = 0; p < planes; p++) {
        gl->glBindTexture(GL_TEXTURE_2D, set.textures[p]);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The storage is allocated at power-of-two size without data; glTexSubImage2D in push
        // fills the picture's corner.
        if (kind == Yuv)
            gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, set.textureWidth[p], set.textureHeight[p], 0,
                             GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
        else if (kind == Rgb24)
            gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, set.textureWidth[p], set.textureHeight[p], 0, GL_RGB,
                             GL_UNSIGNED_BYTE, nullptr);
        else
            gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, set.textureWidth[p], set.textureHeight[p], 0, GL_RGB,
                             GL_UNSIGNED_SHORT_5_6_5, nullptr);
    }
}

bool TextureQueue::push(QOpenGLExtraFunctions* gl, Kind kind, bool fullRange, const uint8_t* y, const uint8_t* u,
                        const uint8_t* v, int width, int height, int stride, int wdiv, int hdiv)
{
    // A negative stride is allowed: it marks rows stored bottom-up.
    if (!y || width <= 0 || height <= 0 || stride == 0 || wdiv <= 0 || hdiv <= 0)
        return false;
    int index = -1;
    {
        std::unique_lock<std::mutex> lock(_mutex);
        // With two pictures waiting, the producer sleeps until shown frees a slot or abort wakes
        // it.
        _cond.wait(lock, [this] { return _abort || _waitingCount < MAX_WAITING; });
        if (_abort)
            return false;
        // One set is on screen and at most one is waiting here, because the count is below two, so
        // one of the three is always free.
        for (int i = 0; i < SET_COUNT && index < 0; i++) {
            bool busy = i == _onScreen;
            for (int w = 0; w < _waitingCount; w++)
                busy = busy || _waiting[w] == i;
            if (!busy)
                index = i;
        }
        _filling = index;
    }
    TextureSet& set = _sets[index];
    // The GPU waits until the consumer's last draw from this set has finished before the upload
    // overwrites it.
    waitAndDelete(gl, set.released);
    if (set.uploaded) {  // a picture dropped before it was drawn
        gl->glDeleteSync(set.uploaded);
        set.uploaded = nullptr;
    }

    // Rounded up: a height of 1081 with hdiv 2 gives 541 chroma rows.
    const int chromaRows = (height + hdiv - 1) / hdiv;
    bool flipped = stride < 0;
    int rowBytes = flipped ? -stride : stride;
    int chromaBytes = rowBytes / wdiv;
    if (flipped) {
        // Rows run bottom-up in memory: upload from the lowest address and
        // draw the set upside down.
        y += ptrdiff_t(stride) * (height - 1);
        if (u)
            u -= ptrdiff_t(chromaBytes) * (chromaRows - 1);
        if (v)
            v -= ptrdiff_t(chromaBytes) * (chromaRows - 1);
    }

    // Rows may be any number of bytes long, such as 3-byte RGB, so no row padding is assumed.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (kind == Yuv) {
        // The luma texture is as wide as the stride, so padding bytes are uploaded too; `s` keeps
        // the sampling off them.
        int planeWidth[3] = {rowBytes, chromaBytes, chromaBytes};
        int planeHeight[3] = {height, chromaRows, chromaRows};
        prepare(gl, set, kind, planeWidth, planeHeight, 3);
        const uint8_t* data[3] = {y, u, v};
        for (int p = 0; p < 3; p++) {
            if (!data[p])
                continue;
            gl->glBindTexture(GL_TEXTURE_2D, set.textures[p]);
            gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, planeWidth[p], planeHeight[p], GL_LUMINANCE,
                                GL_UNSIGNED_BYTE, data[p]);
        }
        int lastColumn = (width + wdiv - 1) / wdiv;
        // For a stride of 736 and wdiv 2, luma is 1024 wide and chroma 512, so the scale is 1024 /
        // 2 / 512 = 1.
        set.chromaScale[0] = float(set.textureWidth[0]) / float(wdiv) / float(set.textureWidth[1]);
        set.chromaScale[1] = float(set.textureHeight[0]) / float(hdiv) / float(set.textureHeight[1]);
        // Width 720 gives 360 chroma columns, so the maximum is 359.5 / 512, the centre of the
        // last real sample; it keeps filtering away from the padding.
        set.chromaMax[0] = (float(lastColumn) - 0.5f) / float(set.textureWidth[1]);
        set.chromaMax[1] = (float(chromaRows) - 0.5f) / float(set.textureHeight[1]);
    } else {
        const int bytesPerPixel = kind == Rgb24 ? 3 : 2;
        int planeWidth[3] = {width, 0, 0};
        int planeHeight[3] = {height, 0, 0};
        // 5-5-5 pictures are stored as 5-6-5, which every GL flavour takes.
        prepare(gl, set, rgb555Kind(kind), planeWidth, planeHeight, 1);
        const uint8_t* data = y;
        const bool rgb555 = kind == Rgb555;
        // For example, a 2048-byte stride is not a whole number of 3-byte pixels, so it is
        // repacked; a stride of 5760 is uploaded directly with a row length of 1920.
        if (rowBytes % bytesPerPixel != 0 || rgb555) {
            // Rows that are not whole pixels long (or 5-5-5 pixels) are
            // repacked tightly; the row length cannot express them.
            std::vector<uint8_t>& packed = _packed;
            // The buffer is reused, so its capacity stays once it has grown.
            packed.resize(size_t(width) * size_t(bytesPerPixel) * size_t(height));
            for (int row = 0; row < height; row++) {
                const uint8_t* in = y + ptrdiff_t(row) * rowBytes;
                uint8_t* out = packed.data() + size_t(row) * size_t(width) * size_t(bytesPerPixel);
                if (!rgb555) {
                    std::memcpy(out, in, size_t(width) * size_t(bytesPerPixel));
                    continue;
                }
                for (int x = 0; x < width; x++) {
                    // Little-endian pixel. White 0x7FFF becomes 0xFFFF; a green of 0x10 becomes
                    // 6-bit 100001, its top bit copied into the new low bit.
                    uint16_t p = uint16_t(in[2 * x] | (in[2 * x + 1] << 8));
                    // 0RRRRRGG GGGBBBBB to RRRRRGGG GGGBBBBB: the green gains its low bit.
                    uint16_t g = uint16_t((p >> 5) & 0x1f);
                    uint16_t q = uint16_t(((p & 0x7c00) << 1) | (g << 6) | ((g >> 4) << 5) | (p & 0x1f));
                    out[2 * x] = uint8_t(q & 0xff);
                    out[2 * x + 1] = uint8_t(q >> 8);
                }
            }
            data = packed.data();
        } else {
            gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, rowBytes / bytesPerPixel);
        }
        gl->glBindTexture(GL_TEXTURE_2D, set.textures[0]);
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGB,
                            kind == Rgb24 ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT_5_6_5, data);
        // Restored so later uploads in this context read tightly packed rows.
        gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    set.width = width;
    set.height = height;
    set.wdiv = wdiv;
    set.hdiv = hdiv;
    set.fullRange = fullRange;
    set.flipped = flipped;
    // Pulled back half a texel to the centre of the last column: 720 of 1024 gives 719.5 / 1024,
    // so linear filtering never blends in the padding.
    set.s = float(width) / float(set.textureWidth[0]) - 0.5f / float(set.textureWidth[0]);
    set.t = float(height) / float(set.textureHeight[0]) - 0.5f / float(set.textureHeight[0]);
    // The flush lets the fence signal for the consumer's context. If no fence could be made,
    // glFinish completes the upload before the set is queued.
    set.uploaded = gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl->glFlush();
    if (!set.uploaded)
        gl->glFinish();

    // The serial counts across all sets, so each picture gets a number one higher than the one
    // before it.
    std::lock_guard<std::mutex> lock(_mutex);
    _filling = -1;
    set.serial = ++_serial;
    _waiting[_waitingCount++] = index;
    return true;
}

int TextureQueue::peek(bool* fresh) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (fresh)
        *fresh = _waitingCount > 0;
    return _waitingCount > 0 ? _waiting[0] : _onScreen;
}

void TextureQueue::shown(int index, GLsync fence, QOpenGLExtraFunctions* gl)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Only the oldest waiting set can go on screen; any other call just drops its fence.
        if (_waitingCount == 0 || _waiting[0] != index) {
            if (fence)
                gl->glDeleteSync(fence);
            return;
        }
        _waiting[0] = _waiting[1];
        _waiting[1] = -1;
        _waitingCount--;
        int previous = _onScreen;
        _onScreen = index;
        // The producer's waitAndDelete waits on this fence before it reuses the old set; an older
        // fence still on that set is replaced.
        if (previous >= 0 && previous != index) {
            if (_sets[previous].released && gl)
                gl->glDeleteSync(_sets[previous].released);
            _sets[previous].released = fence;
            fence = nullptr;
        }
    }
    // There was no previous set, for example at the first picture, so nothing needs the fence.
    if (fence)
        gl->glDeleteSync(fence);
    // A waiting slot is free now, so a blocked push can continue.
    _cond.notify_all();
}

int TextureQueue::waiting() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _waitingCount;
}

int TextureQueue::onScreen() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _onScreen;
}

void TextureQueue::abort()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _abort = true;
    }
    // Notified after the lock is released, so woken producers can take the lock at once.
    _cond.notify_all();
}

void TextureQueue::reset()
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Only the flag is cleared; sets and waiting pictures stay as they were.
    _abort = false;
}

bool TextureQueue::aborted() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _abort;
}

void TextureQueue::release(QOpenGLExtraFunctions* gl)
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (TextureSet& set : _sets) {
        gl->glDeleteTextures(3, set.textures);
        if (set.uploaded)
            gl->glDeleteSync(set.uploaded);
        if (set.released)
            gl->glDeleteSync(set.released);
        // Zeroed names and kind None make the next push allocate afresh; the queue is empty and
        // nothing is on screen.
        set = TextureSet();
    }
    _waitingCount = 0;
    _waiting[0] = _waiting[1] = -1;
    _onScreen = -1;
}
