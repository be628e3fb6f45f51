// Whether a file the user picked holds a video, decided from its first
// bytes: Matroska/WebM's EBML header, or an ISO base media / QuickTime box
// (mp4, mov, m4v) whose size fits the file.
#pragma once

#include <cstdint>
#include <string_view>

namespace scrivane::media {

// `head`: the file's first bytes (at most 8 are looked at); `file_size`:
// the whole file's length.
bool is_supported_video_header(std::string_view head, std::uint64_t file_size);

}  // namespace scrivane::media
