// Decodes arbitrary bytes as a segment item header, with the file size both
// as given and as the bytes' own length, and checks a trusted header survives
// a round trip.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/download/item_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint64_t claimed = 0;
    if (size >= 8)
        memcpy(&claimed, data, 8);
    const uint64_t sizes[] = {size, claimed};
    for (uint64_t file_size : sizes) {
        CatchHeader header;
        if (!catch_header_decode(data, size, file_size, &header))
            continue;
        std::vector<uint8_t> bytes = catch_header_encode(header);
        CatchHeader again;
        if (!catch_header_decode(bytes.data(), bytes.size(), file_size, &again) || again.bitmap != header.bitmap ||
            again.total_size != header.total_size)
            abort();
    }
    return 0;
}
