// Arbitrary bytes as a native playlist.
#include "engine/playlist/playlist_parser.h"
#include "tests/fuzz/engine/fuzz_playlist_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzPlaylistParser<CPlaylistParser>(data, size);
}
