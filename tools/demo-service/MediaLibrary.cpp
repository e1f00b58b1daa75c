// Generation and loading of the sample media (see MediaLibrary.h).
#include "tools/demo-service/MediaLibrary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Bumped whenever the recipe below changes, so old caches are regenerated.
const int MEDIA_VERSION = 1;
// Clips are short and small: the whole set must be made in a few seconds on
// a busy machine, and tests download them many times over.
const int CLIP_SECONDS = 8;
// Length of the head advertisement. makeClip is called for it with full false, so it gets only
// clip.mp4 and a manifest entry without hls or parts.
const int AD_SECONDS = 3;
// One keyframe per second, so HLS segments and FLV parts start on keyframes
// and the FLV keyframe index has several entries per part.
const char* const GOP = "25";

// One clip to generate. name becomes its folder under the work folder and the prefix of its
// manifest paths, video is passed as an ffmpeg lavfi input, tone builds the sine input, and
// seconds goes to -t and is halved for the FLV split.
struct Recipe {
    const char* name;
    const char* video; // lavfi video source
    int tone;          // Hz of the sine sound track
    int seconds;
};

// prepare generates these in this order, so manifest clips 0, 1 and 2 are a, b and c. clipFor
// later picks among them by id modulo the count.
const Recipe CLIP_RECIPES[] = {
    {"a", "testsrc2=size=320x180:rate=25", 440, CLIP_SECONDS},
    {"b", "smptebars=size=320x180:rate=25", 550, CLIP_SECONDS},
    {"c", "testsrc=size=320x180:rate=25", 660, CLIP_SECONDS},
};
const Recipe AD_RECIPE = {"ad", "rgbtestsrc=size=320x180:rate=25", 880, AD_SECONDS};

// Runs a program with arguments, waits for it; its standard output goes to
// `out` when given, else to /dev/null. Standard error stays the service's.
bool run(const std::vector<std::string>& args, std::string* out = nullptr) {
    // The pipe exists only when output is captured; otherwise fds stays at -1 and is never
    // touched.
    int fds[2] = {-1, -1};
    if (out && pipe(fds) != 0)
        return false;
    pid_t pid = fork();
    // The fork failed. The pipe's ends are closed here because no child will use them.
    if (pid < 0) {
        if (out) {
            close(fds[0]);
            close(fds[1]);
        }
        return false;
    }
    // In the child, stdin is /dev/null, so a program that reads input sees EOF instead of sharing
    // the service's input.
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        if (in >= 0)
            dup2(in, 0);
        // After stdout is pointed at the pipe, both original descriptors are closed. The child's
        // fd 1 is then its only writer.
        if (out) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
        } else {
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0)
                dup2(null, 1);
        }
        // The pointers come from the strings in args, which the child keeps alive until execvp
        // replaces it. execvp also searches PATH for the program name.
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // This is reached only when exec failed. Status 127 makes the parent report failure, and
        // _exit skips the copied process's exit handlers and stdio flushing.
        _exit(127);
    }
    // The parent closes its own write end before reading; otherwise read would never see EOF. It
    // drains the output before waiting, so a child with more output than the pipe holds cannot
    // stall.
    if (out) {
        close(fds[1]);
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            out->append(buf, static_cast<size_t>(n));
        close(fds[0]);
    }
    int status = 0;
    // Interrupted waits are retried, so a signal does not lose the child's status.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Success needs a normal exit with status 0. Death by a signal, or exec failing (127), gives
    // false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The fixed prefix disables stdin, logs only errors, and uses -y so existing outputs are
// overwritten without a prompt.
std::vector<std::string> ffmpeg(std::initializer_list<std::string> args) {
    std::vector<std::string> v = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    v.insert(v.end(), args);
    return v;
}

// ffprobe prints the bare duration, e.g. "8.000000"; atof reads the leading number. A failed run
// or unreadable output gives 0 seconds, not an error.
double probeSeconds(const std::string& file) {
    std::string out;
    if (!run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file}, &out))
        return 0;
    return std::atof(out.c_str());
}

// Reads segment names and durations from an HLS playlist ffmpeg wrote.
std::vector<MediaSegment> readHlsPlaylist(const std::string& file, const std::string& prefix) {
    std::vector<MediaSegment> segments;
    std::ifstream in(file);
    std::string line;
    // pending holds the duration from the latest #EXTINF line and is attached to the next
    // non-comment line. With prefix "a/hls/", "#EXTINF:2.000000," then "seg0.ts" gives
    // {"a/hls/seg0.ts", 2.0}; atof stops at the comma. A missing file yields no segments.
    double pending = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("#EXTINF:", 0) == 0)
            pending = std::atof(line.c_str() + 8);
        else if (!line.empty() && line[0] != '#')
            segments.push_back({prefix + line, pending});
    }
    return segments;
}

// Written as is to sub.srt of every full clip: three SubRip cues, all ending before the clip's
// eighth second.
const char SUBTITLES[] =
    "1\n00:00:00,500 --> 00:00:02,500\n欢迎观看演示视频\n\n"
    "2\n00:00:02,800 --> 00:00:05,000\n这是第二行字幕\nSecond line of the subtitle\n\n"
    "3\n00:00:05,200 --> 00:00:07,800\n感谢收看\n\n";

// Everything is derived from clip.mp4, which is encoded first. On failure error is set and the
// files already made stay in root, for the caller to remove. On success out gets the name, the
// probed length and, for full clips, hls and parts paths relative to the media folder.
bool makeClip(const std::string& root, const Recipe& r, bool full, json* out, std::string* error) {
    const std::string dir = root + "/" + r.name;
    fs::create_directories(dir + "/hls");
    const std::string mp4 = dir + "/clip.mp4";
    const std::string seconds = std::to_string(r.seconds);
    // -g and -keyint_min both 25 with -sc_threshold 0 fix a keyframe every 25 frames, which is 1 s
    // at rate 25. The 2-second HLS cuts and the split at half both land on keyframes.
    if (!run(ffmpeg({"-f", "lavfi", "-i", r.video, "-f", "lavfi", "-i",
                     "sine=frequency=" + std::to_string(r.tone) + ":sample_rate=44100", "-t", seconds,
                     "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "200k", "-maxrate", "250k",
                     "-bufsize", "500k", "-pix_fmt", "yuv420p", "-g", GOP, "-keyint_min", GOP,
                     "-sc_threshold", "0", "-c:a", "aac", "-b:a", "48k", "-ac", "2", "-movflags",
                     "+faststart", mp4}))) {
        *error = std::string("ffmpeg could not encode clip ") + r.name;
        return false;
    }
    // The length recorded is the one ffprobe measured on the file, not the requested r.seconds.
    json clip = {{"name", r.name}, {"seconds", probeSeconds(mp4)}};
    if (full) {
        // The split point uses integer division: 8 s gives 4, so part1 is -t 4 and part2 starts at
        // -ss 4. An odd length such as 3 would split as 1 and 2.
        const int half = r.seconds / 2;
        // The && chain stops at the first failing ffmpeg run, so later outputs may be missing when
        // ok is false.
        bool ok =
            run(ffmpeg({"-i", mp4, "-c", "copy", "-f", "hls", "-hls_time", "2", "-hls_list_size", "0",
                        "-hls_playlist_type", "vod", "-hls_segment_filename", dir + "/hls/seg%d.ts",
                        dir + "/hls/index.m3u8"})) &&
            run(ffmpeg({"-i", mp4, "-t", std::to_string(half), "-c", "copy", "-flvflags",
                        "add_keyframe_index", dir + "/part1.flv"})) &&
            run(ffmpeg({"-ss", std::to_string(half), "-i", mp4, "-c", "copy", "-flvflags",
                        "add_keyframe_index", dir + "/part2.flv"})) &&
            run(ffmpeg({"-i", mp4, "-c", "copy", "-flvflags", "add_keyframe_index", dir + "/whole.flv"})) &&
            run(ffmpeg({"-ss", "1", "-i", mp4, "-frames:v", "1", "-vf", "scale=320:180", dir + "/large.jpg"})) &&
            run(ffmpeg({"-ss", "1", "-i", mp4, "-frames:v", "1", "-vf", "scale=160:90", dir + "/landscape.jpg"})) &&
            run(ffmpeg({"-ss", "1", "-i", mp4, "-frames:v", "1", "-vf", "scale=120:160", dir + "/portrait.jpg"}));
        if (!ok) {
            *error = std::string("ffmpeg could not derive the media of clip ") + r.name;
            return false;
        }
        std::ofstream(dir + "/sub.srt") << SUBTITLES;
        json hls = json::array();
        // The prefix makes each segment path relative to the media folder, e.g. "b/hls/seg1.ts",
        // which is what MediaSegment.file holds.
        for (const auto& s : readHlsPlaylist(dir + "/hls/index.m3u8", std::string(r.name) + "/hls/"))
            hls.push_back({{"file", s.file}, {"seconds", s.seconds}});
        clip["hls"] = hls;
        clip["parts"] = json::array({
            {{"file", std::string(r.name) + "/part1.flv"}, {"seconds", probeSeconds(dir + "/part1.flv")}},
            {{"file", std::string(r.name) + "/part2.flv"}, {"seconds", probeSeconds(dir + "/part2.flv")}},
        });
    }
    *out = clip;
    return true;
}

// Missing keys fall back to an empty name, 0 seconds and empty lists instead of throwing. Only
// load's check on the first clip catches such an entry.
MediaClip clipFromJson(const json& j) {
    MediaClip c;
    c.name = j.value("name", "");
    c.seconds = j.value("seconds", 0.0);
    for (const auto& s : j.value("hls", json::array()))
        c.hls.push_back({s.value("file", ""), s.value("seconds", 0.0)});
    for (const auto& s : j.value("parts", json::array()))
        c.parts.push_back({s.value("file", ""), s.value("seconds", 0.0)});
    return c;
}

} // namespace

// Fails when the manifest is missing or unparsable, has another version, or its first clip lacks
// HLS segments or exactly two parts. _clips and _ad are replaced before that last check, but _dir
// is set only on success.
bool MediaLibrary::load(const std::string& dir) {
    std::ifstream in(dir + "/manifest.json");
    if (!in)
        return false;
    // With false as the third argument, bad JSON gives a discarded value instead of an exception.
    json m = json::parse(in, nullptr, false);
    if (m.is_discarded() || m.value("version", 0) != MEDIA_VERSION)
        return false;
    _clips.clear();
    for (const auto& c : m.value("clips", json::array()))
        _clips.push_back(clipFromJson(c));
    _ad = clipFromJson(m.value("ad", json::object()));
    if (_clips.empty() || _clips.front().hls.empty() || _clips.front().parts.size() != 2)
        return false;
    _dir = dir;
    return true;
}

// An existing complete set is used as is. Otherwise the set is generated in a sibling folder and
// renamed into place. Filesystem errors go to ec and are not reported; only the final load decides
// the result.
bool MediaLibrary::prepare(const std::string& dir, std::string* error) {
    std::error_code ec;
    fs::path target = fs::absolute(dir, ec);
    if (load(target.string()))
        return true;
    fs::create_directories(target.parent_path(), ec);
    // The pid suffix gives each process its own work folder. Being a sibling of target keeps the
    // final rename on one filesystem.
    const std::string work = target.string() + ".tmp-" + std::to_string(getpid());
    fs::remove_all(work, ec);
    fs::create_directories(work, ec);
    fprintf(stderr, "generating sample media in %s\n", target.c_str());

    json manifest = {{"version", MEDIA_VERSION}, {"clips", json::array()}};
    for (const auto& r : CLIP_RECIPES) {
        json clip;
        if (!makeClip(work, r, true, &clip, error)) {
            fs::remove_all(work, ec);
            return false;
        }
        manifest["clips"].push_back(clip);
    }
    json ad;
    if (!makeClip(work, AD_RECIPE, false, &ad, error)) {
        fs::remove_all(work, ec);
        return false;
    }
    manifest["ad"] = ad;
    // The manifest is written after all media succeeded, and load requires it, so a half-made
    // folder is never accepted.
    std::ofstream(work + "/manifest.json") << manifest.dump(1);

    // Put the finished set in place. A stale set is moved aside first; when
    // another service finished first the rename fails and its set is used.
    if (fs::exists(target) && !load(target.string())) {
        // A stale set is renamed to an .old-<pid> sibling and deleted from there.
        const std::string old = target.string() + ".old-" + std::to_string(getpid());
        fs::rename(target, old, ec);
        fs::remove_all(old, ec);
    }
    // Renaming onto an existing non-empty directory fails. In that case another process's set
    // stays, and the private copy is deleted.
    fs::rename(work, target, ec);
    if (ec)
        fs::remove_all(work, ec);
    // Reads back whichever set ended up at target, whether this process's or another's.
    if (!load(target.string())) {
        *error = "the generated media could not be read back from " + target.string();
        return false;
    }
    return true;
}

// Negative ids wrap into range: with 3 clips, id -1 gives ((-1 % 3) + 3) % 3 = 2, and id 7 gives
// 1.
const MediaClip& MediaLibrary::clipFor(long long id) const {
    long long n = static_cast<long long>(_clips.size());
    return _clips[static_cast<size_t>(((id % n) + n) % n)];
}
