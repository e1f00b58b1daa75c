// Media generated for tests with the ffmpeg command-line tool, once per test
// process, into a temp folder removed at exit.
#pragma once

#include <string>

// The path of `name` inside the per-process media folder, generated on first
// use with `ffmpeg -y -v error <args> <path>`. Empty when ffmpeg failed.
// Safe from several threads.
std::string TestMedia(const std::string& name, const std::string& ffmpeg_args);

// Common clips, small and short: 320x180 at 25 fps, 44.1 kHz stereo AAC.
// `seconds` of H.264/AAC in MPEG-TS.
std::string TestMediaTs(int seconds);
// The same in MP4.
std::string TestMediaMp4(int seconds);
// The same in FLV with a keyframe index in its metadata, a keyframe each second.
std::string TestMediaFlv(int seconds);

// Runs a shell command, returning its exit status.
int RunCommand(const std::string& command);
