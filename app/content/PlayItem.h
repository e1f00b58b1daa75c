// One part of a multi-part video, and the local playlist written from the
// parts of a video.
#pragma once

#include "app/content/Values.h"

#include <memory>
#include <string>
#include <vector>

class PlayItem;
using PlayItemPtr = std::shared_ptr<PlayItem>;
using PlayItemList = std::vector<PlayItemPtr>;

class PlayItem {
public:
    int order = 0;   // position number given by the server
    int length = 0;  // milliseconds
    Text url;        // media address of the part

    // Writes "<video cache>/<videoId>/<videoId>.m3u8" listing the parts in the
    // given order and returns its path; an existing file is left unchanged.
    // `duration` receives the sum of the parts' lengths (ms). Null when the
    // file cannot be written.
    static Text toM3U8File(const PlayItemList& items, int videoId, int& duration);

    // The playlist text itself (what toM3U8File writes).
    static std::string m3u8Text(const PlayItemList& items);
};
