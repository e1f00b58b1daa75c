// Arbitrary bytes as a live playlist and a reload of it (split at the first
// NUL byte): the reload is appended as a live list's is, and the lines it
// adds to the kept copy must read back as a playlist with the same parts.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/playlist/m3u8_parser.h"

namespace {

std::string TempPath(const char* name)
{
    char pattern[] = "/tmp/fuzz-reload-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd >= 0)
        close(fd);
    return std::string(pattern) + name;
}

bool WriteAll(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    fwrite(data, 1, size, file);
    return fclose(file) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string kept_path = TempPath("kept");
    static const std::string fresh_path = TempPath("fresh");
    const uint8_t* split = static_cast<const uint8_t*>(memchr(data, 0, size));
    size_t kept_size = split ? size_t(split - data) : size;
    if (!WriteAll(kept_path, data, kept_size) ||
        !WriteAll(fresh_path, data + kept_size + (split ? 1 : 0), size - kept_size - (split ? 1 : 0)))
        return 0;

    auto kept = MakeRef<CM3U8Parser>();
    auto fresh = MakeRef<CM3U8Parser>();
    if (!kept->Parse(kept_path.c_str()) || !fresh->Parse(fresh_path.c_str()))
        return 0;
    (void)playlist_choose_variant(*kept, 720, 2000000);
    const int before = kept->GetSegmentCount();
    std::string text;
    int appended = kept->AppendNewer(*fresh, "http://h/a/list.m3u8", &text);
    if (appended < 0 || kept->GetSegmentCount() != before + appended)
        abort();
    MapInfo map;
    for (int i = 0; kept->GetMap(i, &map); i++)
        (void)ResolveUrl("http://h/a/list.m3u8", map.uri);

    // The kept copy with the added lines holds every part appended.
    FILE* file = fopen(kept_path.c_str(), "ab");
    if (!file)
        return 0;
    fputc('\n', file);
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
    auto reread = MakeRef<CM3U8Parser>();
    if (appended > 0 && (!reread->Parse(kept_path.c_str()) || reread->GetSegmentCount() < appended))
        abort();
    return 0;
}
