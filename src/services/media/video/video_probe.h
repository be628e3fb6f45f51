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

// Why a clip that passed the header check still cannot be used: the import
// looks no further than the header, so a clip cut short or with broken boxes
// is only found out where it is read.
inline constexpr std::string_view kUnreadableClipText = "视频文件无法读取（已损坏、不完整或格式不受支持）";

}  // namespace scrivane::media
