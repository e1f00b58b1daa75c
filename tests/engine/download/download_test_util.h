// Helpers shared by the download engine tests.
#pragma once

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "engine/download/item_header.h"
#include "tests/support/temp_dir.h"

// Deterministic pseudo-random bytes: a copy error never goes unnoticed.
inline std::string RandomBytes(size_t size, uint32_t seed = 7)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = char(random() & 0xff);
    return bytes;
}

// Polls `done` every 10 ms for at most `seconds`; true when it became true.
inline bool WaitFor(const std::function<bool()>& done, double seconds = 20)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The header and the segment bytes of an item file.
struct ItemFile {
    bool trusted = false;
    CatchHeader header;
    std::string data;
};

inline ItemFile ReadItemFile(const std::string& path)
{
    ItemFile out;
    std::string bytes = ReadFileBytes(path);
    out.trusted = catch_header_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), bytes.size(),
                                      &out.header);
    if (out.trusted)
        out.data = bytes.substr(out.header.header_length);
    return out;
}

// Start of the first block the header does not mark, or -1.
inline int64_t FirstUnmarkedBlock(const CatchHeader& header)
{
    uint64_t blocks = (header.total_size + CATCH_BLOCK_SIZE - 1) / CATCH_BLOCK_SIZE;
    for (uint64_t b = 0; b < blocks; b++) {
        if (!(header.bitmap[b / 32] & (1u << (31 - b % 32))))
            return int64_t(b * CATCH_BLOCK_SIZE);
    }
    return -1;
}

// Runs the ffmpeg CLI quietly; true on success.
inline bool RunFfmpeg(const std::string& arguments)
{
    std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// An MPEG-TS of `seconds` cut into an M3U8 ("list.m3u8", "segN.ts") of
// segments of about `segment_seconds`, in `dir`.
inline bool MakeHlsFolder(const std::string& dir, int seconds, int segment_seconds)
{
    return RunFfmpeg("-f lavfi -i testsrc2=size=160x120:rate=10 -t " + std::to_string(seconds) +
                     " -c:v libx264 -preset ultrafast -g 10 -f hls -hls_time " + std::to_string(segment_seconds) +
                     " -hls_list_size 0 -hls_playlist_type vod -hls_segment_filename " + dir + "/seg%d.ts " + dir +
                     "/list.m3u8");
}
