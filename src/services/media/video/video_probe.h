// Whether a file the user picked holds a video, decided from its first
// bytes: Matroska/WebM's EBML header, or an ISO base media / QuickTime box
// (mp4, mov, m4v) whose size fits the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "shared/error.h"

namespace scrivane::media {

// `head`: the file's first bytes (at most 8 are looked at); `file_size`:
// the whole file's length.
bool is_supported_video_header(std::string_view head, std::uint64_t file_size);

inline constexpr const char* kUnsupportedVideo =
    "文件内容不是受支持的视频（mp4 / mov / m4v / webm / mkv），请确认选对了文件";

// The one check of a clip from outside, at every door (a shot's own video, a
// material): a regular file whose first bytes pass is_supported_video_header.
// `missing` is the door's text for a path that names no regular file.
Result<void> check_video_file(const std::filesystem::path& src, std::string_view missing);

// Why a clip that passed the header check still cannot be used: the import
// looks no further than the header, so a clip cut short or with broken boxes
// is only found out where it is read.
inline constexpr std::string_view kUnreadableClipText = "视频文件无法读取（已损坏、不完整或格式不受支持）";
// A clip or picture that is no longer where its task left it.
inline constexpr std::string_view kMissingClipText = "视频文件不存在";
inline constexpr std::string_view kMissingPictureText = "图片文件不存在";

}  // namespace scrivane::media
