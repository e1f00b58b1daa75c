/*
 * Plays playlists through the ffpl_* functions behind the PlayerFront interface, and also holds
 * the tool's variant choice and variant listing. set_variant_choice stores limits in file-level
 * globals that each PlaylistFront copies into its own catch manager at open, so it must be called
 * before open. A web address gets a fresh temporary folder for the fetched playlist, removed with
 * all its contents when the front is destroyed; a local path is made absolute first, falling back
 * to the path as given. plays_as_playlist decides, from the name and ffpl_local_entries_only,
 * whether this front is used.
 */
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/api/ffpl_api.h"
#include "engine/support/ffp_string.h"
#include "tools/vexa-play/player_front.h"

namespace {

int g_max_height = 0;
int64_t g_max_bandwidth = 0;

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
        if (ffp_is_web_address(path.c_str())) {
            // The engine fetches a web playlist into a folder of this run's
            // own and reports a failed fetch with 305.
            char pattern[] = "/tmp/vexa-play-XXXXXX";
            // mkdtemp rewrites the six X's in place into a unique name and creates the folder; on
            // failure open returns false before any manager exists.
            if (!mkdtemp(pattern))
                return false;
            _folder = pattern;
        } else {
            std::error_code error;
            std::filesystem::path absolute = std::filesystem::absolute(path, error);
            if (!error)
                local = absolute.string();
        }
        _manager = MakeRef<VPlaylistCatchManager>();
        _manager->SetVariantChoice(g_max_height, g_max_bandwidth);
        _handle = ffpl_open(_manager, local.c_str(), start, 0, surface, _folder.empty() ? nullptr : _folder.c_str());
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

void set_variant_choice(int max_height, int64_t max_bandwidth)
{
    g_max_height = max_height;
    g_max_bandwidth = max_bandwidth;
}

bool print_variants(const std::string& path)
{
    std::vector<FfplVariant> variants;
    if (ffpl_list_variants(path.c_str(), &variants) < 0)
        return false;
    for (const FfplVariant& variant : variants) {
        // A width of 0 or less means no resolution was stated, printed as "-".
        std::string resolution = variant.width > 0 ? std::to_string(variant.width) + "x" + std::to_string(variant.height) : "-";
        printf("%lld %s %s %s\n", static_cast<long long>(variant.bandwidth), resolution.c_str(),
               variant.codecs.empty() ? "-" : variant.codecs.c_str(), variant.url.c_str());
    }
    fflush(stdout);
    return true;
}

bool plays_as_playlist(const std::string& path)
{
    std::string name = path;
    if (ffp_is_web_address(path.c_str()))
        name = name.substr(0, name.find_first_of("?#"));
    // The last four characters are compared without case, so "LIST.M3U8" matches; shorter names
    // never do.
    if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, "m3u8") != 0)
        return false;
    return !ffpl_local_entries_only(path.c_str());
}
