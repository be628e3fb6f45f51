#include "services/storyboard/images/image_codec.h"

#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "services/storyboard/images/image_files.h"
#include "shared/text.h"
#include "tessel/media/image.h"
#include "tessel/media/vips_ref.h"

namespace scrivane::storyboard {
namespace {

using tessel::VipsRef;

CodecError failure(CodecFailure kind, std::string message) { return CodecError{kind, std::move(message)}; }

// The library's pending error text, cleared. Its buffer is shared by all
// threads, so a concurrent failure may lend its words; the kind stays right.
std::string take_library_error(std::string_view fallback) {
  std::string text(text::trim_whitespace(vips_error_buffer()));
  vips_error_clear();
  return text.empty() ? std::string(fallback) : text;
}

// This libvips does not always carry a decoder's failure inside a pipeline
// to the operation's result, but always leaves its text in the error
// buffer: a step counts as failed by either sign. Callers clear the buffer
// before the step.
bool step_failed(int rc) { return rc != 0 || vips_error_buffer()[0] != '\0'; }

std::uint64_t loaded_bytes(const VipsImage* image) {
  unsigned __int128 n = static_cast<unsigned __int128>(image->Xsize) * static_cast<unsigned>(image->Ysize) *
                        static_cast<unsigned>(image->Bands) * vips_format_sizeof(image->BandFmt);
  return n > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(n);
}

// The image with only its header read; pixels are decoded when asked for.
// `bytes` must outlive the result.
std::expected<VipsRef, CodecError> open_within(std::string_view bytes, std::uint64_t limit) {
  auto header = read_image_header(bytes);
  if (!header) return std::unexpected(failure(CodecFailure::Undecodable, "无法识别的图片格式或文件头已损坏"));
  if (header->decoded_bytes() > limit) return std::unexpected(failure(CodecFailure::TooLarge, ""));
  if (!tessel::image_library_ready())
    return std::unexpected(failure(CodecFailure::Undecodable, take_library_error("图片库无法启动")));
  void* data = const_cast<char*>(bytes.data());
  vips_error_clear();
  VipsRef image;
  // The format's own loader, so that a file is read only as what its header says.
  int (*load)(void*, std::size_t, VipsImage**, ...) = nullptr;
  switch (header->format) {
    case ImageFormat::Png: load = vips_pngload_buffer; break;
    case ImageFormat::Jpeg: load = vips_jpegload_buffer; break;
    case ImageFormat::Webp: load = vips_webpload_buffer; break;
    case ImageFormat::Gif: load = vips_gifload_buffer; break;
    default: break;
  }
  const int rc = load ? load(data, bytes.size(), image.out(), "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                             VIPS_FAIL_ON_ERROR, nullptr)
                      : -1;
  if (rc != 0) return std::unexpected(failure(CodecFailure::Undecodable, take_library_error("解码失败")));
  // The loader's own reading of the header must keep to the budget too.
  if (loaded_bytes(image.get()) > limit) return std::unexpected(failure(CodecFailure::TooLarge, ""));
  return image;
}

// 8-bit sRGB with three bands: grey is widened, 16 bits narrowed, alpha
// dropped (transparent pixels keep their stored colours).
std::expected<VipsRef, CodecError> to_rgb8(VipsImage* in) {
  VipsRef srgb, three, bytes;
  if (vips_colourspace(in, srgb.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0)
    return std::unexpected(failure(CodecFailure::Undecodable, take_library_error("颜色空间转换失败")));
  VipsImage* colour = srgb.get();
  if (colour->Bands > 3) {
    if (vips_extract_band(colour, three.out(), 0, "n", 3, nullptr) != 0)
      return std::unexpected(failure(CodecFailure::Undecodable, take_library_error("颜色通道转换失败")));
    colour = three.get();
  }
  if (vips_cast_uchar(colour, bytes.out(), nullptr) != 0)
    return std::unexpected(failure(CodecFailure::Undecodable, take_library_error("像素格式转换失败")));
  return bytes;
}

}  // namespace

Size thumbnail_size(std::uint32_t width, std::uint32_t height, std::uint32_t edge) {
  const double w = width, h = height;
  const double factor = std::min(edge / w, edge / h);
  auto side = [&](double v) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(v * factor)));
  };
  return {side(w), side(h)};
}

std::optional<CodecError> check_full_decode(std::string_view bytes, std::uint64_t limit) {
  auto image = open_within(bytes, limit);
  if (!image) return std::move(image).error();
  // Every pixel visited once, top to bottom on this thread, a strip at a
  // time and none kept: a sink's thread pool would only wait for the
  // sequential decoder, and callers check several pictures at once.
  VipsImage* in = image->get();
  vips_error_clear();
  VipsRegion* region = vips_region_new(in);
  if (!region) return failure(CodecFailure::Undecodable, take_library_error("解码失败"));
  constexpr int kStrip = 64;
  bool failed = false;
  for (int top = 0; top < in->Ysize && !failed; top += kStrip) {
    VipsRect rows{0, top, in->Xsize, std::min(kStrip, in->Ysize - top)};
    failed = step_failed(vips_region_prepare(region, &rows));
  }
  g_object_unref(region);
  if (failed) return failure(CodecFailure::Undecodable, take_library_error("解码失败"));
  return std::nullopt;
}

std::expected<std::string, CodecError> encode_thumbnail_jpeg(std::string_view bytes,
                                                             const ThumbnailOptions& options) {
  auto image = open_within(bytes, options.limit);
  if (!image) return std::unexpected(std::move(image).error());
  // Decoded here, once, as the decoder delivers it (the budget above bounds
  // this copy), so that damaged data is told apart from an encoder failure
  // below; the conversion then streams from memory.
  vips_error_clear();
  VipsRef decoded(vips_image_copy_memory(image->get()));
  if (step_failed(decoded.get() ? 0 : -1))
    return std::unexpected(failure(CodecFailure::Undecodable, take_library_error("解码失败")));
  auto pixels = to_rgb8(decoded.get());
  if (!pixels) return std::unexpected(std::move(pixels).error());
  const int w = pixels->get()->Xsize, h = pixels->get()->Ysize;
  Size target = thumbnail_size(w, h, options.edge);
  VipsRef scaled;
  // Box shrinking by whole factors, then a linear pass for the rest (and for
  // enlarging): the cheap path, which previews are.
  if (vips_resize(pixels->get(), scaled.out(), static_cast<double>(target.width) / w, "vscale",
                  static_cast<double>(target.height) / h, "kernel", VIPS_KERNEL_LINEAR, nullptr) != 0)
    return std::unexpected(failure(CodecFailure::Encode, take_library_error("缩放失败")));
  void* buffer = nullptr;
  size_t length = 0;
  if (vips_jpegsave_buffer(scaled.get(), &buffer, &length, "Q", options.quality, "strip", TRUE, "interlace",
                           FALSE, nullptr) != 0)
    return std::unexpected(failure(CodecFailure::Encode, take_library_error("编码失败")));
  std::string jpeg(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return jpeg;
}

}  // namespace scrivane::storyboard

namespace scrivane::storyboard {

std::expected<Strip, CodecError> compose_vertical_strip(const std::vector<std::string>& pictures,
                                                        StripFormat format, std::uint64_t limit) {
  // Headers first: the canvas bound is known before any pixel is decoded.
  std::uint64_t width = 0, height = 0;
  for (const auto& bytes : pictures) {
    if (auto header = read_image_header(bytes)) {
      width = std::max<std::uint64_t>(width, header->width);
      height += header->height;
    }
  }
  if (width * height > limit / 4) return std::unexpected(failure(CodecFailure::TooLarge, ""));

  std::vector<VipsRef> placed;
  width = height = 0;
  for (const auto& bytes : pictures) {
    auto image = open_within(bytes, limit);
    if (!image) continue;
    VipsRef srgb, flat, opaque, pixels;
    if (vips_colourspace(image->get(), srgb.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
      vips_error_clear();
      continue;
    }
    VipsImage* colour = srgb.get();
    // Source-over onto opaque white is the picture flattened onto white.
    if (vips_image_hasalpha(colour)) {
      VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
      int rc = vips_flatten(colour, flat.out(), "background", white, nullptr);
      vips_area_unref(VIPS_AREA(white));
      if (rc != 0) {
        vips_error_clear();
        continue;
      }
      colour = flat.get();
    }
    if (vips_cast_uchar(colour, opaque.out(), nullptr) != 0) {
      vips_error_clear();
      continue;
    }
    // Decoded now, so that a damaged picture is left out rather than failing the save.
    pixels.reset(vips_image_copy_memory(opaque.get()));
    if (!pixels.get()) {
      vips_error_clear();
      continue;
    }
    width = std::max<std::uint64_t>(width, pixels.get()->Xsize);
    height += pixels.get()->Ysize;
    placed.push_back(std::move(pixels));
  }
  if (placed.empty()) return std::unexpected(failure(CodecFailure::Undecodable, ""));

  VipsRef black, white, canvas;
  if (vips_black(black.out(), static_cast<int>(width), static_cast<int>(height), "bands", 3, nullptr) != 0 ||
      vips_linear1(black.get(), white.out(), 1.0, 255.0, nullptr) != 0 ||
      vips_cast_uchar(white.get(), canvas.out(), nullptr) != 0)
    return std::unexpected(failure(CodecFailure::Encode, take_library_error("画布创建失败")));
  int y = 0;
  for (auto& picture : placed) {
    VipsImage* joined = nullptr;
    const int x = static_cast<int>((width - picture.get()->Xsize) / 2);
    if (vips_insert(canvas.get(), picture.get(), &joined, x, y, nullptr) != 0)
      return std::unexpected(failure(CodecFailure::Encode, take_library_error("拼接失败")));
    canvas.reset(joined);
    y += picture.get()->Ysize;
  }
  VipsImage* out = canvas.get();
  VipsRef with_alpha;
  if (format != StripFormat::Jpeg) {
    if (vips_bandjoin_const1(out, with_alpha.out(), 255.0, nullptr) != 0)
      return std::unexpected(failure(CodecFailure::Encode, take_library_error("编码失败")));
    out = with_alpha.get();
  }
  void* buffer = nullptr;
  size_t length = 0;
  int rc = -1;
  switch (format) {
    case StripFormat::Png:
      rc = vips_pngsave_buffer(out, &buffer, &length, nullptr);
      break;
    case StripFormat::Jpeg:
      rc = vips_jpegsave_buffer(out, &buffer, &length, "Q", 75, nullptr);
      break;
    case StripFormat::Webp:
      rc = vips_webpsave_buffer(out, &buffer, &length, "lossless", TRUE, nullptr);
      break;
  }
  if (rc != 0) return std::unexpected(failure(CodecFailure::Encode, take_library_error("编码失败")));
  Strip strip{std::string(static_cast<const char*>(buffer), length), static_cast<std::uint32_t>(width),
              static_cast<std::uint32_t>(height), placed.size()};
  g_free(buffer);
  return strip;
}

}  // namespace scrivane::storyboard
