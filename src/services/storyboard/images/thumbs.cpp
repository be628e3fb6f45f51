/*
 * Turns a picture file into an inline JPEG preview. The whole file is read into memory, handed to
 * the codec with a decode budget, and the encoded result comes back as a data URL. Nothing is kept
 * between calls.
 */
#include "services/storyboard/images/thumbs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "services/storyboard/images/image_codec.h"
#include "services/storyboard/images/image_files.h"

namespace scrivane::storyboard {
namespace fs = std::filesystem;

std::uint32_t effective_thumb_edge(std::optional<std::uint32_t> max_edge) {
  // A request for 0 gives 32 and one for 5000 gives 1024, so the result is never zero.
  return std::clamp<std::uint32_t>(max_edge.value_or(256), 32, 1024);
}

Result<std::string> render_thumbnail_data_url(const fs::path& file, std::uint32_t edge) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return fail(AppError::not_found("文件已丢失"));
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    // errno can still be 0 after a stream fails to open, so ENOENT stands in and the message never
    // reads as success.
    int err = errno ? errno : ENOENT;
    return fail(AppError::io(fmt::format("{}: {} (os error {})", file.string(), std::strerror(err), err), err));
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    int err = errno ? errno : EIO;
    return fail(AppError::invalid_input(fmt::format("读取图片失败：{} (os error {})", std::strerror(err), err)));
  }
  ThumbnailOptions options;
  options.edge = edge;
  options.limit = kThumbDecodeLimit;
  auto jpeg = encode_thumbnail_jpeg(bytes, options);
  if (!jpeg) {
    // Too many pixels and undecodable data count as invalid input, since they come from the
    // picture; a failed encode does not.
    switch (jpeg.error().kind) {
      case CodecFailure::TooLarge: return fail(AppError::invalid_input("图片像素过大，无法生成缩略图"));
      case CodecFailure::Undecodable:
        return fail(AppError::invalid_input(fmt::format("图片无法解码：{}", jpeg.error().message)));
      case CodecFailure::Encode:
        return fail(AppError::custom(fmt::format("缩略图编码失败：{}", jpeg.error().message)));
    }
  }
  return data_url("image/jpeg", *jpeg);
}

}  // namespace scrivane::storyboard
