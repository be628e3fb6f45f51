// Small real media for tests, made once per run with the ffmpeg of the
// system (lavfi sources), and ffprobe's view of a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace scrivane::test {

// The bytes ffmpeg writes for `args` (inputs and options, the output file
// `name` appended); a failure is fatal to the run.
std::string make_with_ffmpeg(const std::string& name, const std::string& args);

const std::string& test_png();   // a 96×160 PNG picture
// A 96×160 PNG test pattern of about 2 KB: a picture that every picture
// check takes (test_png() is under the checks' 1 KiB floor).
const std::string& test_picture();
const std::string& test_clip();  // a 5 s 96×160 H.264 mp4 without audio
const std::string& test_mp3();   // a 2.5 s 440 Hz sine, MP3
const std::string& test_wav();   // a 1 s 440 Hz sine, 16-bit PCM WAV
// Any file made by ffmpeg from `args` into `file_name` (its extension picks
// the container), e.g. "-f lavfi -i sine=duration=1 -c:a libopus" for x.ogg.
std::string make_with_ffmpeg(const std::string& file_name, const std::string& args);
// A real one-bit grey PNG of width × height pixels: a few dozen KB that
// decode to width × height bytes.
std::string png_bomb(std::uint32_t width, std::uint32_t height);
// Files that no door takes as a picture, each with its refusal (a text
// ending in "：" is followed by the decoder's words): a header claiming
// 100000 × 100000, a 20000 × 20000 bomb, a PNG cut in half, a text file
// named .png.
struct BadPicture {
  std::string name, bytes, message;
};
std::vector<BadPicture> bad_pictures();
// Whether `got` is the refusal `want` of a BadPicture.
bool is_picture_refusal(const std::string& got, const std::string& want);
// MP4 clips that pass the import's 8-byte check yet are broken further in,
// made from test_clip(): cut in half (its movie box lost), an mdat box
// claiming twice the file, an ftyp box claiming 9 bytes, and every time scale
// 0 (which ffmpeg reads as 1, so only `ffmpeg_reads` of these makes a film).
struct MalformedClip {
  std::string name, bytes;
  bool ffmpeg_reads = false;
};
std::vector<MalformedClip> malformed_clips();
// The MP4 `bytes` with the first track's tkhd matrix turning its picture by
// `degrees` counter-clockwise (a multiple of 90), as phones write clips
// stored sideways: ffprobe then reports the rotation (-90 for 270).
std::string turned_mp4(std::string bytes, int degrees);
// The container's duration in seconds, or nothing when ffprobe finds none.
std::optional<double> probe_duration(const std::filesystem::path& file);
// Whether ffprobe sees a video stream in the file.
bool probes_as_video(const std::filesystem::path& file);
std::string read_bytes(const std::filesystem::path& file);

}  // namespace scrivane::test
