/*
 * Generates media fixtures by running the ffmpeg tool through the shell, and caches each result by
 * name for the life of the process. TestMedia holds one mutex across both the cache lookup and the
 * ffmpeg run. Callers asking for the same name therefore wait and reuse the first result,
 * including a failure, which is cached as an empty path. The clip helpers build the file name from
 * the duration (3 seconds gives clip3.ts) and share the lavfi test sources and encoder options.
 */
#include "tests/support/test_media.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "tests/support/temp_dir.h"

namespace {

std::mutex g_lock;
std::unique_ptr<TempDir> g_folder;  // removed when the test process exits
std::map<std::string, std::string> g_made;

const char* const kVideo = "-f lavfi -i testsrc2=size=320x180:rate=25 ";
const char* const kAudio = "-f lavfi -i sine=frequency=440:sample_rate=44100 ";
const char* const kCodecs = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -c:a aac -ac 2 -b:a 64k ";

}  // namespace

int RunCommand(const std::string& command)
{
    int status = std::system(command.c_str());
    if (status == -1)
        return -1;
    // std::system returns a wait status. Only a normal exit yields the command's own code; death
    // by a signal maps to -1, the same as a failed launch.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TestMedia(const std::string& name, const std::string& ffmpeg_args)
{
    std::lock_guard<std::mutex> hold(g_lock);
    auto found = g_made.find(name);
    if (found != g_made.end())
        return found->second;
    if (!g_folder)
        g_folder = std::make_unique<TempDir>();
    std::string path = g_folder->file(name);
    // A name may contain subfolders, so the parent directories are created before ffmpeg writes
    // the file.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::string command = "ffmpeg -nostdin -y -v error " + ffmpeg_args + " '" + path + "'";
    if (RunCommand(command) != 0)
        path.clear();
    g_made[name] = path;
    return path;
}

std::string TestMediaTs(int seconds)
{
    return TestMedia("clip" + std::to_string(seconds) + ".ts",
                     std::string(kVideo) + kAudio + "-t " + std::to_string(seconds) + " " + kCodecs + "-f mpegts");
}

std::string TestMediaMp4(int seconds)
{
    return TestMedia("clip" + std::to_string(seconds) + ".mp4",
                     std::string(kVideo) + kAudio + "-t " + std::to_string(seconds) + " " + kCodecs + "-f mp4");
}

std::string TestMediaFlv(int seconds)
{
    return TestMedia("clip" + std::to_string(seconds) + ".flv",
                     std::string(kVideo) + kAudio + "-t " + std::to_string(seconds) + " " + kCodecs +
                         "-flvflags add_keyframe_index -f flv");
}
