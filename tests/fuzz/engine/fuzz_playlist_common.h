// Shared body of the playlist fuzz targets: the engine always parses local
// copies, so the bytes go through a file; then everything the parser produced
// is walked.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/playlist/m3u8_parser.h"

template <class Parser>
int FuzzPlaylistParser(const uint8_t* data, size_t size)
{
    static std::string path = [] {
        char pattern[] = "/tmp/fuzz-playlist-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd >= 0)
            close(fd);
        return std::string(pattern);
    }();
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    fwrite(data, 1, size, file);
    fclose(file);

    auto parser = MakeRef<Parser>();
    if (parser->Parse(path.c_str())) {
        SegmentInfo info;
        for (int i = 0; i < parser->GetSegmentCount(); i++) {
            if (parser->GetSegment(i, &info) && info.uri)
                (void)ResolveUrl("http://h/a/b/list.m3u8", info.uri);
        }
        VariantInfo variant;
        for (int i = 0; parser->GetVariant(i, &variant); i++)
            (void)playlist_safe_file_name(variant.uri);
        std::string out = path + ".out";
        parser->ExportLocal(out.c_str(), "/x/list.m3u8");
        unlink(out.c_str());
    }
    return 0;
}
