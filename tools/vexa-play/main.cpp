// vexa-play: plays a file, a URL or a local playlist through the player
// function interface. Prints each engine event as "event CODE ARG", each
// subtitle shown as "subtitle MS TEXT" and, at exit, a summary line.
//
//   exit 0 after the end, 1 when the input cannot be opened, 2 on a usage error
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/api/ffp_api.h"
#include "engine/api/ffpl_api.h"
#include "engine/pipeline/null_surface.h"
#include "engine/support/fault_guard.h"
#include "engine/support/ffp_clock.h"
#include "tools/vexa-play/player_front.h"
#include "tools/vexa-play/png_writer.h"
#ifdef VEXA_PLAY_WINDOW
#include "tools/vexa-play/window_mode.h"
#endif

namespace {

// Printed to stderr before exit 2 for an unknown option, a missing or second path, or a value that
// does not parse.
const char kUsage[] =
    "usage: vexa-play [--headless] [--start S] [--subtitle FILE] [--seek-at T:TARGET]... [--pause-at T:SECONDS]...\n"
    "                 [--snapshot-at T:FILE.png]... [--frames N] [--quit-after S] [--ca-file PEM]\n"
    "                 [--max-height N] [--bandwidth BPS] [--list-variants] PATH\n"
    "  --max-height N, --bandwidth BPS  play the best variant of a master playlist not above them\n"
    "  --list-variants  print the variants (bandwidth, resolution, codecs, address) and exit\n";

// Keeps lines from different callers, engine callbacks and main alike, whole; each line is flushed
// so a reader on a pipe sees it at once.
std::mutex g_print_lock;

void print_line(const std::string& line)
{
    std::lock_guard<std::mutex> hold(g_print_lock);
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// Handed both to the null surface and to the event sink; the flags it sets are polled by main's
// loop, and wait lets main sleep until the next event.
class Printer : public IPlayerNotify, public ISubtitleOverlay {
public:
    void notify(int code, int64_t arg) override
    {
        print_line("event " + std::to_string(code) + " " + std::to_string(arg));
        if (code == FFP_EVENT_END)
            ended = true;
        if (code == FFP_EVENT_OPEN_FAILED)
            failed = true;
        // The counter is bumped after the line is printed, so a waiter woken here sees the event's
        // output already written.
        arrived();
    }
    ISubtitleOverlay* overlayViewController() override { return this; }
    void showSubtitle(const std::string& text, int64_t duration_ms) override
    {
        std::string flat;
        for (char c : text) {
            // A newline inside a subtitle becomes the two characters \n, so each subtitle stays on
            // one output line.
            if (c == '\n')
                flat += "\\n";
            else
                flat += c;
        }
        print_line("subtitle " + std::to_string(duration_ms) + " " + flat);
    }

    // Waits up to `us` for the next event.
    void wait(int64_t us)
    {
        // The counter is read under the lock first, so an event arriving after this point is never
        // missed: the predicate sees the count change even if notify_all fired before wait_for
        // began sleeping. A timeout returns the same way, with nothing telling the two apart.
        std::unique_lock<std::mutex> hold(_wait_lock);
        uint64_t seen = _count;
        _arrived.wait_for(hold, std::chrono::microseconds(us), [&] { return _count != seen; });
    }

    std::atomic<bool> ended{false};
    std::atomic<bool> failed{false};

private:
    void arrived()
    {
        std::lock_guard<std::mutex> hold(_wait_lock);
        _count++;
        _arrived.notify_all();
    }

    std::mutex _wait_lock;
    std::condition_variable _arrived;
    uint64_t _count = 0;  // guarded by _wait_lock
};

// Plain-function trampoline for FFPEventSink: context is the Printer given to the sink in main.
void sink_to_printer(void* context, int code, int64_t arg) { static_cast<Printer*>(context)->notify(code, arg); }

struct Action {
    double at;          // playback position, seconds
    std::string value;  // target seconds, pause seconds or a file name
    // Makes each action fire once, the first time the position reaches at, even if a seek later
    // moves playback back before it.
    bool done = false;
};

bool parse_action(const char* text, Action* action)
{
    // Accepts T:VALUE where T is a non-negative number ending exactly at the first colon;
    // "12.5:30" gives at 12.5 and value "30", while ":30", "5:" and "5x:30" are rejected. The
    // value itself is checked by the caller.
    const char* colon = strchr(text, ':');
    if (!colon || colon == text || !colon[1])
        return false;
    char* end = nullptr;
    action->at = strtod(text, &end);
    if (end != colon || action->at < 0)
        return false;
    action->value = colon + 1;
    return true;
}

bool parse_seconds(const char* text, double* out)
{
    char* end = nullptr;
    *out = strtod(text, &end);
    // The whole text must be a number: "2.5" passes, "2.5s" and "" fail, and negatives are
    // refused.
    return end && *end == '\0' && end != text && *out >= 0;
}

}  // namespace

int main(int argc, char** argv)
{
    bool headless = false;
    double start = 0;
    double quit_after = 0;
    long frames_limit = 0;
    std::string subtitle;
    std::vector<Action> seeks, pauses, snapshots;
    std::string path;
    long long max_height = 0, max_bandwidth = 0;
    bool list_variants = false;

    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        // A flag that needs a value but comes last fails this test, falls through to the dash
        // check below and ends in usage with exit 2.
        bool has_value = i + 1 < argc;
        if (arg == "--headless") {
            headless = true;
        } else if (arg == "--start" && has_value) {
            if (!parse_seconds(argv[++i], &start))
                return fputs(kUsage, stderr), 2;
        } else if (arg == "--ca-file" && has_value) {
            // A file that cannot be read trusts nothing: said now, not as a
            // failed open later.
            if (access(argv[++i], R_OK) != 0) {
                fprintf(stderr, "vexa-play: cannot read the CA file %s: %s\n", argv[i], strerror(errno));
                return 2;
            }
            ffp_set_ca_file(argv[i]);
        } else if (arg == "--subtitle" && has_value) {
            subtitle = argv[++i];
        } else if ((arg == "--seek-at" || arg == "--pause-at" || arg == "--snapshot-at") && has_value) {
            Action action;
            if (!parse_action(argv[++i], &action))
                return fputs(kUsage, stderr), 2;
            double seconds;
            // Seek and pause values must be seconds; a snapshot value is a file name and is taken
            // as it stands.
            if (arg != "--snapshot-at" && !parse_seconds(action.value.c_str(), &seconds))
                return fputs(kUsage, stderr), 2;
            (arg == "--seek-at" ? seeks : arg == "--pause-at" ? pauses : snapshots).push_back(action);
        } else if (arg == "--frames" && has_value) {
            char* end = nullptr;
            frames_limit = strtol(argv[++i], &end, 10);
            // end stops at the first character that is not a digit, so "10x" fails; zero and
            // negatives are refused too.
            if (!end || *end || frames_limit <= 0)
                return fputs(kUsage, stderr), 2;
        } else if ((arg == "--max-height" || arg == "--bandwidth") && has_value) {
            char* end = nullptr;
            long long value = strtoll(argv[++i], &end, 10);
            // Heights above 100000 are refused; the bandwidth has no upper bound here.
            if (!end || *end || value <= 0 || (arg == "--max-height" && value > 100000))
                return fputs(kUsage, stderr), 2;
            (arg == "--max-height" ? max_height : max_bandwidth) = value;
        } else if (arg == "--list-variants") {
            list_variants = true;
        } else if (arg == "--quit-after" && has_value) {
            if (!parse_seconds(argv[++i], &quit_after))
                return fputs(kUsage, stderr), 2;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            // A lone "-" skips this branch and is taken as the path.
            return fputs(kUsage, stderr), 2;
        } else if (path.empty()) {
            path = arg;
        } else {
            return fputs(kUsage, stderr), 2;
        }
    }
    if (path.empty())
        return fputs(kUsage, stderr), 2;
    // The listing ignores every playback option: exit 0 after printing, exit 1 when the path
    // cannot be read as a playlist.
    if (list_variants) {
        if (print_variants(path))
            return 0;
        fprintf(stderr, "vexa-play: cannot read %s as a playlist\n", path.c_str());
        return 1;
    }
    // Has to come before the playlist front opens, since open copies these limits into its
    // manager; the direct front does not use them.
    set_variant_choice(int(max_height), int64_t(max_bandwidth));
    // The third argument 0 keeps an audio driver already set in the environment.
    if (headless)
        setenv("SDL_AUDIODRIVER", "dummy", 0);
#ifdef VEXA_PLAY_WINDOW
    // With a display and nothing scripted, the pictures go to a window.
    if (!headless && seeks.empty() && pauses.empty() && snapshots.empty() && window_available()) {
        ffp_install_fault_handlers();
        WindowOptions window{path, subtitle, start, quit_after, frames_limit};
        return run_window(argc, argv, window);
    }
#endif

    ffp_install_fault_handlers();
    Printer printer;
    NullSurface surface(&printer);
    FFPEventSink sink{sink_to_printer, &printer};

    // A playlist of local files (a segmented recording) is FFmpeg's to read:
    // the playlist player fetches entries, it does not open files.
    const bool playlist = plays_as_playlist(path);
    // The summary line is printed even on a failed open, all zeros, so a reader always gets
    // exactly one summary.
    std::unique_ptr<PlayerFront> player = playlist ? make_playlist_front() : make_direct_front();
    if (!player || !player->open(path, start, subtitle, &surface, &sink)) {
        print_line("summary frames=0 skipped=0 max_lateness_ms=0 position=0 duration=0");
        return 1;
    }
    player->play();

    uint64_t started = ffp_now_us();
    int exit_code = 0;
    // Wall-clock microseconds at which a --pause-at pause ends; 0 means no action pause is
    // running.
    double resume_at_us = 0;
    for (;;) {
        if (printer.ended)
            break;
        if (printer.failed) {
            exit_code = 1;
            break;
        }
        if (frames_limit > 0 && surface.frames() >= frames_limit)
            break;
        uint64_t now = ffp_now_us();
        if (quit_after > 0 && double(now - started) / 1000000 >= quit_after)
            break;
        if (resume_at_us > 0 && double(now) >= resume_at_us) {
            resume_at_us = 0;
            player->play();
        }
        double position = player->position();
        // Only one pause is taken per pass and none while another runs; a second pause whose time
        // has already passed fires right after the first one resumes.
        if (resume_at_us == 0) {
            for (Action& action : pauses) {
                if (!action.done && position >= action.at) {
                    action.done = true;
                    player->pause();
                    // The value was checked by parse_seconds at startup; "7:2" pauses at 7 s of
                    // playback for 2 s of wall time.
                    resume_at_us = double(ffp_now_us()) + atof(action.value.c_str()) * 1000000;
                    break;
                }
            }
        }
        // Compared with the position read once above, so every seek whose time has passed fires in
        // this pass, in command-line order.
        for (Action& action : seeks) {
            if (!action.done && position >= action.at) {
                action.done = true;
                player->seek(atof(action.value.c_str()));
            }
        }
        for (Action& action : snapshots) {
            if (!action.done && position >= action.at) {
                action.done = true;
                CapturedImage* image = player->capture();
                // A null image or one without pixels is reported as failed, the same as a PNG that
                // could not be written.
                bool ok = image && image->pixels &&
                          write_png(action.value.c_str(), image->pixels, image->width, image->height, image->stride);
                print_line(std::string("snapshot ") + (ok ? "ok " : "failed ") + action.value);
                captured_image_free(image);
            }
        }
        // Sleep until an event, or until something must be looked at: the
        // position while actions wait for it, the end of a pause, the quit
        // time. Paused with nothing to do, only events wake the tool.
        bool watching = frames_limit > 0;
        for (auto* list : {&seeks, &pauses, &snapshots})
            for (const Action& action : *list)
                watching = watching || !action.done;
        // Example: paused with 0.3 s to go and the quit time 0.1 s away gives 100000 us; not
        // paused but watching gives 10 ms polling; otherwise at most one second.
        int64_t wait_us = 1000000;
        now = ffp_now_us();
        if (resume_at_us > 0)
            wait_us = std::min<int64_t>(wait_us, std::max<int64_t>(int64_t(resume_at_us - double(now)), 0));
        else if (watching)
            wait_us = 10000;
        if (quit_after > 0)
            wait_us = std::min<int64_t>(
                wait_us, std::max<int64_t>(int64_t(started + uint64_t(quit_after * 1000000)) - int64_t(now), 0));
        printer.wait(wait_us);
    }

    // Read before close, since close clears the handle every one of these calls forwards to.
    FFPStats stats = player->stats();
    double position = player->position();
    double duration = player->duration();
    player->close();
    char summary[256];
    snprintf(summary, sizeof(summary), "summary frames=%d skipped=%d max_lateness_ms=%.1f position=%.3f duration=%.3f",
             stats.frames_shown, stats.frames_skipped, stats.max_lateness_ms, position, duration);
    print_line(summary);
    // Stays 0 after the end, the frame limit or the quit time; only a failed-open event makes it
    // 1.
    return exit_code;
}
