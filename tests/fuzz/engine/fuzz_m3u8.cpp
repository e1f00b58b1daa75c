// Arbitrary bytes as an M3U8 playlist.
#include "tests/fuzz/engine/fuzz_playlist_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzPlaylistParser<CM3U8Parser>(data, size);
}
