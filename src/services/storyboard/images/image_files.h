// Image files that come from outside: the user's own pictures, an image
// service's bytes. Formats are told by their signatures, never by a file
// name; dimensions are read from the header so that an image whose pixels
// would not fit the budget is refused before anything is decoded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shared/error.h"

namespace scrivane::storyboard {

enum class ImageFormat { Png, Jpeg, Gif, Webp, Bmp, Tiff, Ico };

// The format whose signature the leading bytes carry (at most 16 are
// looked at), or nothing.
std::optional<ImageFormat> detect_image_format(std::string_view head);
// The stored extension of a format: "png", "jpg", "gif", "webp", "bmp",
// "tiff", "ico".
std::string_view image_format_extension(ImageFormat format);

// JPEG: the marker walk from behind the start-of-image marker reaches the
// end-of-image marker without running out of bytes.
bool jpeg_is_complete(std::string_view bytes);
// WebP: a RIFF/WEBP header whose declared size fits in the bytes.
bool webp_is_complete(std::string_view bytes);

// What the header of a PNG, JPEG, WebP or GIF says about the decoded image.
struct ImageHeader {
  ImageFormat format;
  std::uint32_t width = 0, height = 0;
  std::uint32_t channels = 0;          // as decoders deliver them (a palette counts as RGBA)
  std::uint32_t bytes_per_sample = 1;  // 2 for 16-bit PNG and 12-bit JPEG
  // width × height × channels × bytes per sample, saturated.
  std::uint64_t decoded_bytes() const;
};

// The header of a PNG, JPEG, WebP or GIF, or nothing when the bytes are of
// another format or their header is damaged or missing.
std::optional<ImageHeader> read_image_header(std::string_view bytes);

// The budget of decoded pixels for a user's picture (512 MiB).
inline constexpr std::uint64_t kImageDecodeLimit = 536'870'912;
// The budget in pixels: the byte budget as 8-bit RGBA (134,217,728 pixels).
inline constexpr std::uint64_t kImagePixelLimit = kImageDecodeLimit / 4;
inline constexpr std::uintmax_t kImageFileMin = 1024;
inline constexpr std::uintmax_t kImageFileMax = 52'428'800;

struct ValidatedImage {
  std::string bytes;
  std::string extension;  // "png", "jpg" or "webp", from the content
};

// What a door takes beyond the common rule.
struct ImageDoor {
  bool gif = false;       // GIF by content too
  bool any_name = false;  // the name is not looked at (the door names the copy itself)
};

// The one check of a picture from outside, at every door (a shot's or a
// character's own picture, a cover from a file, a package's pictures, a
// reference path): it exists, is named png/jpg/jpeg/webp, is a regular file
// of 1 KiB to 50 MiB, is really PNG, JPEG or WebP, is complete, has at most
// kImagePixelLimit pixels and decodes within kImageDecodeLimit. Answers the
// bytes read (the file is read once) and the extension of the content.
Result<ValidatedImage> validate_image_file(const std::filesystem::path& path, const ImageDoor& door = {});
// The same check of a picture already read, as the file `name` holding
// exactly `bytes` would pass it.
Result<ValidatedImage> validate_image_bytes(std::string bytes, std::string_view name, const ImageDoor& door = {});

// A work's cover from a file: the one check, GIF taken too and the name not
// looked at (the cover names its copy by its own rule). Answers the bytes.
Result<std::string> check_cover_picture(const std::filesystem::path& path);

// Writes `bytes` into a new file of `folder` (a media path relative to
// `data_dir`, created with its parents) under the first name of
// `name_for(1)`, `name_for(2)`, … that does not exist yet; files are created
// exclusively, so two writers never share a name. Answers "folder/name".
// A failed write removes the new file.
Result<std::string> unique_image_file_name(const std::filesystem::path& data_dir, std::string_view folder,
                                           const std::function<std::string(int)>& name_for,
                                           std::string_view bytes);

// The whole file, or an Io error.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// The MIME type by the lower-cased text after the last "." of `name`:
// image/jpeg for jpg and jpeg, image/webp for webp, otherwise image/png.
std::string_view image_mime_by_extension(std::string_view name);
// "data:{mime};base64,{standard Base64 of bytes}".
std::string data_url(std::string_view mime, std::string_view bytes);

}  // namespace scrivane::storyboard
