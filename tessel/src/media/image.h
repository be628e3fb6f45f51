// Text-to-image: one generated image from an image provider, through the
// OpenAI-style images API (one POST, the image inline or as a URL) or the
// DashScope asynchronous task API (submit, poll, fetch). Result URLs are
// downloaded with one retry, and every image is checked for being one.
//
// Calls block the calling thread (run them on a worker); sleeps go through
// the Clock so tests need not wait. Nothing here touches files or a database.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/client.h"
#include "tessel/media/error.h"

namespace tessel {

enum class ImageProtocol : std::uint8_t {
  OpenAiImages = 0,
  DashScope = 1,
};

struct ImageClient {
  ImageProtocol protocol = ImageProtocol::OpenAiImages;
  std::string endpoint;  // as configured: an API base, or the full images URL
  std::string model;
  std::string api_key;   // in clear; sent as a bearer token
  HttpClientSlot http_client;
};

// DashScope when the endpoint, lower-cased, contains "dashscope"; the texts
// are kept as passed. Builds the image HTTP client; a failure to build it
// surfaces on the first request.
ImageClient tag_image_endpoint(std::string endpoint, std::string model, std::string api_key);

struct ImageRequest {
  std::string prompt;
  std::string negative_prompt;  // empty: none, not sent
  std::string size = "720x1280";
  std::optional<std::int64_t> seed;
  // http(s) or data URLs, passed on unchanged (OpenAI-style only).
  std::vector<std::string> reference_images;
  // When set, turning it true drops the transfer under way (submit and task
  // polls; a result download is short and runs to its end).
  std::shared_ptr<const std::atomic<bool>> cancel;
};

ImageRequest default_image_request();

struct GeneratedImage {
  std::string bytes;      // checked by check_image_bytes
  std::string extension;  // "png", "jpg" or "webp"
  // OpenAI-style: the seed the reply reports; DashScope: the request's.
  std::optional<std::int64_t> seed;
};

// One image for the request. DashScope polls at most 100 times, 3 s apart.
MediaResult<GeneratedImage> generate_image(const ImageClient& client, const ImageRequest& request,
                                           Clock& clock = system_clock());

struct DownloadedImage {
  std::string bytes;
  std::string extension;  // from the URL's suffix, else the Content-Type
};

// Largest image a download accepts.
inline constexpr std::size_t kMaxImageDownloadBytes = 64u << 20;

// GETs a result URL (http or https only, no key sent), at most twice with
// 1 s between; `label` opens the failure texts and the retry log line.
MediaResult<DownloadedImage> download_image(const HttpClient& http, std::string_view url, std::string_view label,
                                            Clock& clock = system_clock());

// Nothing when the bytes are a PNG, JPEG, GIF, BMP or WebP file of at least
// 1024 bytes; else the user text naming `label`.
std::optional<std::string> check_image_bytes(std::string_view bytes, std::string_view label);

// The extension of an image by its signature: "jpg" for JPEG, "webp" for
// WebP, "png" for everything else.
std::string_view image_extension_by_signature(std::string_view bytes);

// Shrinks a Base64 data URL whose image is above 350 KiB into a JPEG data
// URL of at most 400 KiB (or of the smallest size tried); any other text,
// or one that cannot be decoded, comes back unchanged.
std::string compact_image_data_url(std::string_view text);

// Starts libvips once per process (every user of the image library in the
// program goes through here); false when it cannot be started.
bool image_library_ready();

}  // namespace tessel
