#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "engine/api/ffpl_api.h"
#include "engine/playlist/flvsplitter.h"
#include "tests/support/loopback_server.h"
#include "tests/support/player_events.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_media.h"

namespace {

uint32_t be(const std::string& s, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++)
        v = (v << 8) | uint8_t(s[at + size_t(i)]);
    return v;
}

// Serves FLV files the way a seeking media server does: "/<name>" is the
// whole file (slowly for the files marked slow); "/<name>?start=BYTE" is the
// FLV header, the codec configuration tags and then the tags from the one
// holding BYTE, at full speed. Some servers leave the configuration tags out
// of that answer (`send_config` false). One request per connection.
class FlvSeekServer : public LoopbackServer {
public:
    struct File {
        std::string bytes;
        uint64_t rate = 0;  // bytes per second of a whole-file answer, 0: unlimited
    };

    explicit FlvSeekServer(std::map<std::string, File> files, bool send_config = true)
        : _files(std::move(files)), _send_config(send_config)
    {
        Start();
    }
    ~FlvSeekServer() override { Stop(); }

    std::vector<std::string> targets()
    {
        std::lock_guard<std::mutex> hold(_lock);
        return _targets;
    }

protected:
    void Serve(LoopbackConnection& connection, int) override
    {
        std::string head;
        if (!connection.ReadRequestHead(&head))
            return;
        std::string target = RequestTarget(head);
        {
            std::lock_guard<std::mutex> hold(_lock);
            _targets.push_back(target);
        }
        size_t query = target.find('?');
        auto file = _files.find(target.substr(0, query));
        if (file == _files.end()) {
            connection.SendAll(std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
            return;
        }
        size_t start = target.find("start=", query == std::string::npos ? target.size() : query);
        bool seek = start != std::string::npos;
        std::string body =
            seek ? FromByte(file->second.bytes, std::strtoull(target.c_str() + start + 6, nullptr, 10), _send_config)
                 : file->second.bytes;
        uint64_t rate = seek ? 0 : file->second.rate;
        std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        if (RequestMethod(head) != "HEAD")
            answer += body;
        const size_t chunk = 4096;
        for (size_t at = 0; at < answer.size(); at += chunk) {
            if (!connection.SendAll(answer.data() + at, std::min(chunk, answer.size() - at)))
                return;
            if (rate && !connection.Pause(int(chunk * 1000 / rate)))
                return;
        }
    }

private:
    static std::string FromByte(const std::string& flv, uint64_t start, bool with_config)
    {
        size_t first = be(flv, 5, 4) + 4;  // header and the first previous-tag size
        std::string config, rest;
        for (size_t at = first; at + 11 <= flv.size();) {
            size_t end = at + 11 + be(flv, at + 1, 3) + 4;
            if (end > flv.size())
                break;
            int type = uint8_t(flv[at]);
            uint8_t flags = uint8_t(flv[at + 11]);
            bool is_config = end > at + 13 && uint8_t(flv[at + 12]) == 0 &&
                             ((type == 9 && (flags & 0x0f) == 7) || (type == 8 && (flags >> 4) == 10));
            if (end > start)
                rest.append(flv, at, end - at);
            else if (is_config && with_config)
                config.append(flv, at, end - at);
            at = end;
        }
        return flv.substr(0, first) + config + rest;
    }

    const std::map<std::string, File> _files;
    const bool _send_config;
    std::mutex _lock;
    std::vector<std::string> _targets;
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The keyframe byte the player should ask for, from the file's own index: the
// keyframe at or before the time (the last one past it).
int64_t KeyframeBefore(const std::string& flv, float ms)
{    struct Source {
        const std::string* bytes;
        size_t position = 0;
    } src{&flv};
    FlvSource s;
    s.context = &src;
    s.open = [](void*) { return true; };
    s.close = [](void*) {};
    s.tell = [](void* c) -> uint64_t { return static_cast<Source*>(c)->position; };
    s.seek = [](void* c, uint64_t p) {
        static_cast<Source*>(c)->position = p;
        return true;
    };
    s.read = [](void* c, uint8_t* buffer, int length) {
        auto* self = static_cast<Source*>(c);
        size_t n = std::min(self->bytes->size() - self->position, size_t(length));
        if (n == 0)
            return -2;
        memcpy(buffer, self->bytes->data() + self->position, n);
        self->position += n;
        return int(n);
    };
    RefPtr<flvsplitter> splitter = MakeRef<flvsplitter>(s);
    int64_t position = -1;
    if (!splitter->ReadMetadata() || !splitter->BuildIndex() || splitter->keyframes().empty())
        return -1;
    splitter->FindKeyframe(ms, &position);
    return position;
}

// A server-seek playlist of two FLV parts; `base` goes before the parts'
// names (empty: relative to the playlist).
std::string HlvPlaylist(const std::string& base, int first_seconds, int second_seconds)
{
    return "#EXTM3U\n#EXT-KAVO-SEEKMODE:vexahlv\n#EXTINF:" + std::to_string(first_seconds) + ",\n" + base +
           "part0.hlv\n#EXTINF:" + std::to_string(second_seconds) + ",\n" + base + "part1.hlv\n#EXT-X-ENDLIST\n";
}

// Plays a server-seek playlist of two FLV parts, served by `server` under
// /part0.hlv and /part1.hlv, on the null surface; closed when it goes. With
// `web_list` the server's own /parts.m3u8 is played by its address, else a
// local copy.
struct HlvPlayback {
    HlvPlayback(const FlvSeekServer& server, int first_seconds, int second_seconds, bool web_list = false)
        : url(server.url("/parts.m3u8"))
    {
        if (!web_list)
            WriteFileBytes(job.file("parts.m3u8"), HlvPlaylist(server.url("/"), first_seconds, second_seconds));
        web = web_list;
    }
    ~HlvPlayback() { ffpl_close(handle); }

    FFPlayerHandle* Open()
    {
        handle = web ? ffpl_open(manager, url.c_str(), 0, 0, &surface, job.path().c_str())
                     : ffpl_open(manager, job.file("parts.m3u8").c_str(), 0, 0, &surface);
        return handle;
    }

    std::string url;
    bool web = false;
    TempDir job;
    RefPtr<VPlaylistCatchManager> manager = MakeRef<VPlaylistCatchManager>();
    PlayerEvents events;
    NullSurface surface{&events};
    FFPlayerHandle* handle = nullptr;
};

// An 8-second FLV part downloaded slower than it plays, then a 2-second one,
// in server-seek mode. A seek far into the first part is answered by the
// server from the keyframe before the target; a second seek, made while that
// answer plays and past the last keyframe, asks the server again. The same
// holds when the server's answers lack the codec configuration (the part's
// own first bytes have it), and for a playlist played by its web address,
// which must keep its seek mode.
struct HlvSeekCase {
    const char* name;
    bool send_config;
    bool web_list;
};

class PlaylistPlayerHlvSeeks : public ::testing::TestWithParam<HlvSeekCase> {};

INSTANTIATE_TEST_SUITE_P(Answers, PlaylistPlayerHlvSeeks,
                         ::testing::Values(HlvSeekCase{"with_configuration", true, false},
                                           HlvSeekCase{"without_configuration", false, false},
                                           HlvSeekCase{"web_playlist", true, true}),
                         [](const ::testing::TestParamInfo<HlvSeekCase>& c) { return c.param.name; });

TEST_P(PlaylistPlayerHlvSeeks, SeeksBeyondTheDownloadAskTheServer)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::string long_part = ReadAll(TestMediaFlv(8));
    std::string short_part = ReadAll(TestMediaFlv(2));
    ASSERT_GT(long_part.size(), 100000u);
    ASSERT_GT(short_part.size(), 10000u);
    int64_t first_keyframe = KeyframeBefore(long_part, 5500);
    int64_t last_keyframe = KeyframeBefore(long_part, 7500);
    ASSERT_GT(first_keyframe, 100000);
    ASSERT_GT(last_keyframe, first_keyframe);

    // About 60% of the part's own rate: what the seeks want is never on disk.
    FlvSeekServer server({{"/part0.hlv", {long_part, long_part.size() * 6 / 80}},
                          {"/part1.hlv", {short_part, 0}},
                          {"/parts.m3u8", {HlvPlaylist("", 8, 2), 0}}},
                         GetParam().send_config);
    HlvPlayback playback(server, 8, 2, GetParam().web_list);
    FFPlayerHandle* handle = playback.Open();
    ASSERT_NE(handle, nullptr);
    PlayerEvents& events = playback.events;

    // Positions that arrived after event `from`.
    auto positions_after = [&](size_t from) {
        std::vector<int64_t> out;
        auto all = events.Events();
        for (size_t i = from; i < all.size(); i++)
            if (all[i].code == FFP_EVENT_POSITION)
                out.push_back(all[i].arg);
        return out;
    };
    auto any_within = [](const std::vector<int64_t>& positions, int64_t low, int64_t high) {
        return std::any_of(positions.begin(), positions.end(), [&](int64_t p) { return p >= low && p <= high; });
    };

    ASSERT_TRUE(events.WaitForPosition(500, 20));
    size_t first_seek = events.Events().size();
    ffpl_seek(handle, 5.5);
    ASSERT_TRUE(events.WaitForPosition(5500, 20));
    size_t second_seek = events.Events().size();
    // The answer starts at the keyframe at 5 s, and so does the position
    // (not at the 5.5 s asked for, which would run half a second ahead).
    auto after_first = positions_after(first_seek);
    ASSERT_FALSE(after_first.empty());
    EXPECT_GE(after_first.front(), 4900);
    EXPECT_LE(after_first.front(), 5400);
    ffpl_seek(handle, 7.5);
    ASSERT_TRUE(events.WaitFor(FFP_EVENT_END, 30));

    auto targets = server.targets();
    for (int64_t keyframe : {first_keyframe, last_keyframe}) {
        std::string wanted = "/part0.hlv?start=" + std::to_string(keyframe);
        EXPECT_NE(std::find(targets.begin(), targets.end(), wanted), targets.end()) << wanted;
    }

    auto all = events.Events();
    EXPECT_EQ(all.back().code, FFP_EVENT_END);
    EXPECT_EQ(events.Count(FFP_EVENT_OPEN_FAILED), 0);
    // The second answer starts at the last keyframe (7 s); then the short part
    // plays to the end of the playlist.
    auto after = positions_after(second_seek);
    EXPECT_TRUE(any_within(after, 6900, 8100));
    ASSERT_FALSE(after.empty());
    // Position events come about once a second, so the last one lands in the
    // final second before the end (10 s).
    EXPECT_GE(after.back(), 8800);
    EXPECT_LE(after.back(), 10700);
}

}  // namespace

namespace {

// Two 4-second FLV parts in server-seek mode, served at full speed so both
// are on disk before the seek. A seek into the second part is served from its
// own bytes (no server-side seek) and lands at the keyframe before the target,
// not at the part's start.
TEST(PlaylistPlayerHlv, SeekIntoADownloadedPartLandsAtTheTarget)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::string part = ReadAll(TestMediaFlv(4));
    ASSERT_GT(part.size(), 10000u);
    FlvSeekServer server({{"/part0.hlv", {part, 0}}, {"/part1.hlv", {part, 0}}});
    HlvPlayback playback(server, 4, 4);
    FFPlayerHandle* handle = playback.Open();
    ASSERT_NE(handle, nullptr);
    PlayerEvents& events = playback.events;

    ASSERT_TRUE(events.WaitUntil(
        [](const std::vector<PlayerEvents::Event>& all) {
            return std::any_of(all.begin(), all.end(),
                               [](const PlayerEvents::Event& e) { return e.code == FFP_EVENT_PROGRESS && e.arg == 100; });
        },
        20));
    size_t before = events.Events().size();
    ffpl_seek(handle, 6.5);
    ASSERT_TRUE(events.WaitFor(FFP_EVENT_END, 30));

    auto all = events.Events();
    int64_t landed = -1;
    for (size_t i = before; i < all.size() && landed < 0; i++)
        if (all[i].code == FFP_EVENT_POSITION)
            landed = all[i].arg;
    EXPECT_GE(landed, 5900);
    EXPECT_LE(landed, 7000);
    for (const std::string& target : server.targets())
        EXPECT_EQ(target.find("start="), std::string::npos) << target;
    EXPECT_EQ(events.Count(FFP_EVENT_OPEN_FAILED), 0);
}

}  // namespace

namespace {

// Seeks a little into the next part of a server-seek playlist, while that
// part still downloads (slower than it plays, from a server without ranges,
// so it is read as a stream): the part opens and plays on from the target,
// whether that is its very start or just past it.
struct NextPartSeek {
    const char* name;
    double target;  // seconds on the playlist; the first part is 4 s long
};

void PrintTo(const NextPartSeek& c, std::ostream* out) { *out << c.name; }

class PlaylistPlayerHlvNextPart : public ::testing::TestWithParam<NextPartSeek> {};

INSTANTIATE_TEST_SUITE_P(Targets, PlaylistPlayerHlvNextPart,
                         ::testing::Values(NextPartSeek{"its_start", 4.0}, NextPartSeek{"half_a_second_in", 4.5},
                                           NextPartSeek{"just_under_a_second_in", 4.9}),
                         [](const ::testing::TestParamInfo<NextPartSeek>& c) { return c.param.name; });

TEST_P(PlaylistPlayerHlvNextPart, PlaysOnFromTheTarget)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::string part = ReadAll(TestMediaFlv(4));
    ASSERT_GT(part.size(), 10000u);
    uint64_t rate = part.size() / 8;  // half the rate it plays at
    FlvSeekServer server({{"/part0.hlv", {part, rate}}, {"/part1.hlv", {part, rate}}});
    HlvPlayback playback(server, 4, 4);
    FFPlayerHandle* handle = playback.Open();
    ASSERT_NE(handle, nullptr);
    PlayerEvents& events = playback.events;
    ASSERT_TRUE(events.WaitForPosition(500, 20));

    const double target = GetParam().target;
    ffpl_seek(handle, target);
    size_t seek_ended = 0;
    ASSERT_TRUE(events.WaitUntil([&](const std::vector<PlayerEvents::Event>& all) {
        for (size_t i = 0; i < all.size(); i++)
            if (all[i].code == FFP_EVENT_SEEK && all[i].arg == 0)
                seek_ended = i;
        return seek_ended > 0;
    }));
    int frames = playback.surface.frames();
    ASSERT_TRUE(events.WaitFor(FFP_EVENT_END, 40));

    auto all = events.Events();
    int64_t landed = -1;
    for (size_t i = seek_ended; i < all.size() && landed < 0; i++)
        if (all[i].code == FFP_EVENT_POSITION)
            landed = all[i].arg;
    const int64_t target_ms = int64_t(target * 1000);
    EXPECT_GE(landed, 3900);
    EXPECT_LE(landed, target_ms + 300);
    // 25 pictures a second from the target to the end (8 s).
    EXPECT_GE(playback.surface.frames() - frames, int((8 - target) * 25) - 10);
    EXPECT_EQ(events.Count(FFP_EVENT_OPEN_FAILED), 0);
    for (const std::string& asked : server.targets())
        EXPECT_EQ(asked.find("start="), std::string::npos) << asked;  // near its start a part is read from there
}

// After a server-side seek the stream read is the server's answer, which
// starts at that seek's keyframe: a seek back to the part's start opens the
// part's own bytes from there.
TEST(PlaylistPlayerHlv, SeekToTheStartAfterAServerSideSeek)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::string long_part = ReadAll(TestMediaFlv(8));
    std::string short_part = ReadAll(TestMediaFlv(2));
    FlvSeekServer server({{"/part0.hlv", {long_part, long_part.size() * 6 / 80}}, {"/part1.hlv", {short_part, 0}}});
    HlvPlayback playback(server, 8, 2);
    FFPlayerHandle* handle = playback.Open();
    ASSERT_NE(handle, nullptr);
    PlayerEvents& events = playback.events;
    ASSERT_TRUE(events.WaitForPosition(500, 20));
    ffpl_seek(handle, 5.5);
    ASSERT_TRUE(events.WaitForPosition(5600, 20));
    size_t before = events.Events().size();
    ffpl_seek(handle, 0);
    ASSERT_TRUE(events.WaitFor(FFP_EVENT_END, 40));

    auto all = events.Events();
    size_t seek_ended = 0;
    for (size_t i = before; i < all.size() && seek_ended == 0; i++)
        if (all[i].code == FFP_EVENT_SEEK && all[i].arg == 0)
            seek_ended = i;
    ASSERT_GT(seek_ended, 0u);
    int64_t landed = -1;
    for (size_t i = seek_ended; i < all.size() && landed < 0; i++)
        if (all[i].code == FFP_EVENT_POSITION)
            landed = all[i].arg;
    EXPECT_GE(landed, 0);
    EXPECT_LE(landed, 300);
    EXPECT_EQ(events.Count(FFP_EVENT_OPEN_FAILED), 0);
}

}  // namespace
