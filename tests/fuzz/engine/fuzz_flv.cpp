// Feeds arbitrary bytes to the FLV keyframe index as a complete resource.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/playlist/flvsplitter.h"

namespace {

// Read cursor over the input, shared by every callback through context. Seek refuses positions
// past size and read copies at most what is left, so position stays within 0..size.
struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t position;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes bytes{data, size, 0};
    FlvSource source;
    source.context = &bytes;
    source.open = [](void*) { return true; };
    source.close = [](void*) {};
    source.tell = [](void* c) -> uint64_t { return static_cast<Bytes*>(c)->position; };
    source.seek = [](void* c, uint64_t p) {
        auto* b = static_cast<Bytes*>(c);
        if (p > b->size)
            return false;
        b->position = p;
        return true;
    };
    source.read = [](void* c, uint8_t* buffer, int length) {
        auto* b = static_cast<Bytes*>(c);
        size_t left = b->size - b->position;
        // Returns -2, not 0, once the cursor sits at the end.
        if (left == 0)
            return -2;
        size_t n = left < size_t(length) ? left : size_t(length);
        memcpy(buffer, b->data + b->position, n);
        b->position += n;
        return int(n);
    };
    RefPtr<flvsplitter> splitter = MakeRef<flvsplitter>(source);
    splitter->header_retry_us = 0;
    if (splitter->ReadMetadata()) {
        splitter->BuildIndex();
        int64_t position;
        // An ordinary time, a negative one and a very large one test both ends of the index.
        splitter->FindKeyframe(1000, &position);
        splitter->FindKeyframe(-1, &position);
        splitter->FindKeyframe(1e12f, &position);
    }
    return 0;
}
