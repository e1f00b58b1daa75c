#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "api/ffpl_api.h"
#include "net/CHttpEasyGet.h"
#include "player_front.h"
#include "playlist/m3u8_parser.h"

namespace {

std::string resolve(const std::string& base, const std::string& uri)
{
    if (strncasecmp(uri.c_str(), "http://", 7) == 0 || strncasecmp(uri.c_str(), "https://", 8) == 0)
        return uri;
    if (!uri.empty() && uri[0] == '/') {
        size_t host_end = base.find('/', base.find("://") + 3);
        return base.substr(0, host_end) + uri;
    }
    return base.substr(0, base.rfind('/') + 1) + uri;
}

// Saves a remote playlist as a local one whose entries name absolute URLs,
// as the player screen does before playing. Empty on failure.
std::string save_remote_playlist(const std::string& url, const std::string& folder)
{
    std::string fetched = folder + "/remote.m3u8";
    CHttpEasyGet http(url.c_str());
    if (http.DownloadToFile(fetched.c_str(), 4 * 1024 * 1024) < 0)
        return "";
    RefPtr<CM3U8Parser> parser = MakeRef<CM3U8Parser>();
    if (!parser->Parse(fetched.c_str()))
        return "";
    std::string local = folder + "/1.m3u8";
    FILE* out = fopen(local.c_str(), "w");
    if (!out)
        return "";
    fprintf(out, "#EXTM3U\n#EXT-X-TARGETDURATION:%d\n", 10);
    // The seek mode decides whether seeks may ask the server for a start
    // position: it must survive the rewrite.
    if (const char* mode = parser->GetSeekMode())
        fprintf(out, "#EXT-KAVO-SEEKMODE:%s\n", mode);
    for (int i = 0; i < parser->GetSegmentCount(); i++) {
        SegmentInfo entry;
        if (!parser->GetSegment(i, &entry) || !entry.uri)
            continue;
        if (entry.flag && i > 0)
            fprintf(out, "#EXT-X-DISCONTINUITY\n");
        fprintf(out, "#EXTINF:%.3f,\n%s\n", double(entry.duration_ms) / 1000, resolve(url, entry.uri).c_str());
    }
    fprintf(out, "#EXT-X-ENDLIST\n");
    return fclose(out) == 0 ? local : "";
}

class PlaylistFront : public PlayerFront {
public:
    ~PlaylistFront() override
    {
        if (!_folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(_folder, ignored);
        }
    }

    bool open(const std::string& path, double start, const std::string&, IVideoSurface* surface,
              const FFPEventSink*) override
    {
        std::string local = path;
        if (strncasecmp(path.c_str(), "http://", 7) == 0 || strncasecmp(path.c_str(), "https://", 8) == 0) {
            char pattern[] = "/tmp/vexa-play-XXXXXX";
            if (!mkdtemp(pattern))
                return false;
            _folder = pattern;
            local = save_remote_playlist(path, _folder);
            if (local.empty())
                return false;
        } else {
            std::error_code error;
            std::filesystem::path absolute = std::filesystem::absolute(path, error);
            if (!error)
                local = absolute.string();
        }
        _manager = MakeRef<VPlaylistCatchManager>();
        _handle = ffpl_open(_manager, local.c_str(), start, 0, surface);
        return _handle != nullptr;
    }
    void close() override
    {
        ffpl_close(_handle);
        _handle = nullptr;
        if (_manager)
            _manager->CloseAll();
        _manager = nullptr;
    }
    void play() override { ffpl_play(_handle); }
    void pause() override { ffpl_pause(_handle); }
    void seek(double seconds) override { ffpl_seek(_handle, seconds); }
    double position() override { return ffpl_position(_handle); }
    double duration() override { return ffpl_duration(_handle); }
    CapturedImage* capture() override { return ffpl_capture(_handle); }
    FFPStats stats() override { return ffpl_stats(_handle); }

private:
    RefPtr<VPlaylistCatchManager> _manager;
    FFPlayerHandle* _handle = nullptr;
    std::string _folder;
};

}  // namespace

std::unique_ptr<PlayerFront> make_playlist_front() { return std::make_unique<PlaylistFront>(); }
