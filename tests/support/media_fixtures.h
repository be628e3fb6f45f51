// Small real media for tests, made once per run with the ffmpeg of the
// system (lavfi sources), and ffprobe's view of a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace scrivane::test {

// The bytes ffmpeg writes for `args` (inputs and options, the output file
// `name` appended); a failure is fatal to the run.
std::string make_with_ffmpeg(const std::string& name, const std::string& args);

const std::string& test_png();   // a 96×160 PNG picture
const std::string& test_clip();  // a 5 s 96×160 H.264 mp4 without audio
const std::string& test_mp3();   // a 2.5 s 440 Hz sine, MP3
const std::string& test_wav();   // a 1 s 440 Hz sine, 16-bit PCM WAV
// Any file made by ffmpeg from `args` into `file_name` (its extension picks
// the container), e.g. "-f lavfi -i sine=duration=1 -c:a libopus" for x.ogg.
std::string make_with_ffmpeg(const std::string& file_name, const std::string& args);
// The container's duration in seconds, or nothing when ffprobe finds none.
std::optional<double> probe_duration(const std::filesystem::path& file);
// Whether ffprobe sees a video stream in the file.
bool probes_as_video(const std::filesystem::path& file);
std::string read_bytes(const std::filesystem::path& file);

}  // namespace scrivane::test
