// Feeds arbitrary bytes to the playlist parser through a file, as the
// engine always parses local copies, and walks everything it produced.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "playlist/m3u8_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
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

    auto parser = MakeRef<CM3U8Parser>();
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
