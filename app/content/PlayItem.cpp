/*
 * Turns a video's parts into an extended M3U playlist and writes it once into the video's cache
 * folder. m3u8Text decides a seek-mode header from the first part's address extension, then writes
 * one duration line and one address line per non-null part. toM3U8File sums the lengths for the
 * caller, returns an existing playlist untouched, and otherwise writes a temporary file and
 * renames it into place.
 */
#include "app/content/PlayItem.h"

#include "app/content/Setting.h"
#include "platform/Files.h"
#include "platform/Log.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

namespace {

// The path extension of an address: after the last "." of the last path
// component, before any query or fragment.
std::string pathExtension(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    size_t scheme = path.find("://");
    size_t start = scheme == std::string::npos ? 0 : path.find('/', scheme + 3);
    if (start == std::string::npos)
        return "";
    size_t slash = path.rfind('/');
    std::string last = path.substr(slash == std::string::npos ? 0 : slash + 1);
    size_t dot = last.rfind('.');
    return dot == std::string::npos ? "" : last.substr(dot + 1);
}

}  // namespace

std::string PlayItem::m3u8Text(const PlayItemList& items) {
    std::string text = "#EXTM3U\n";
    // Only the first part decides the seek-mode line; a null first item or one without an address
    // skips it.
    if (!items.empty() && items.front() && items.front()->url) {
        // Only the first three letters are compared after lowercasing, so "HLV" and "hlvx" both
        // match.
        std::string ext = pathExtension(*items.front()->url).substr(0, 3);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == "hlv")
            text += "#EXT-KAVO-SEEKMODE:vexahlv\n";
    }
    for (const PlayItemPtr& item : items) {
        if (!item)
            continue;
        // Lengths are milliseconds and truncated to whole seconds: 61999 gives "#EXTINF:61,".
        text += "#EXTINF:" + std::to_string(item->length / 1000) + ",\n";
        // A line break inside an address would forge playlist lines.
        std::string url = textOrEmpty(item->url);
        url.erase(std::remove_if(url.begin(), url.end(), [](char c) { return c == '\n' || c == '\r'; }), url.end());
        text += url + "\n";
    }
    text += "#EXT-X-ENDLIST";
    return text;
}

Text PlayItem::toM3U8File(const PlayItemList& items, int videoId, int& duration) {
    // Summed in long long and clamped, so many long parts cannot overflow the int duration.
    long long total = 0;
    for (const PlayItemPtr& item : items)
        if (item)
            total += item->length;
    // The duration is filled even when an existing playlist is returned below.
    duration = static_cast<int>(std::clamp<long long>(total, INT_MIN, INT_MAX));

    std::string folder = Setting::getVideoCachePath() + "/" + std::to_string(videoId);
    std::string path = folder + "/" + std::to_string(videoId) + ".m3u8";
    // An existing file is trusted as is and never rewritten, even if the parts changed.
    if (platform::fileExists(path))
        return path;
    if (!platform::createFolder(folder))
        return std::nullopt;
    std::string text = m3u8Text(items);
    platform::logLine("m3u8 = " + text);
    // Write beside and rename, so a reader never sees half a playlist.
    std::string temp = path + ".part";
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file)
        return std::nullopt;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose is checked because buffered write errors may only show when the file is closed.
    ok = std::fclose(file) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        // Any failure removes the temporary file so no stray ".part" file remains.
        std::remove(temp.c_str());
        return std::nullopt;
    }
    return path;
}
