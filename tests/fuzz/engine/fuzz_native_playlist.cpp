// Arbitrary bytes as a native playlist.
#include "fuzz_playlist_common.h"
#include "playlist/playlist_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzPlaylistParser<CPlaylistParser>(data, size);
}
