// vexa-play's window: the same video surface as the application's player,
// in a window of its own (Space pause, arrows seek, F full screen, Q or Esc
// quit). Built only with Qt.
#pragma once

#include <string>

struct WindowOptions {
    std::string path;
    std::string subtitle;
    double start = 0;
    double quit_after = 0;  // wall-clock seconds; 0: play to the end
    long frames = 0;        // quit after this many pictures drawn; 0: no limit
};

// True when a window can be shown (a display is named).
bool window_available();
// Plays in a window; the exit code: 0 after the end (or a limit), 1 when
// the path cannot be opened.
int run_window(int argc, char** argv, const WindowOptions& options);
