#include "services/storyboard/image_codec.h"

#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "services/storyboard/image_files.h"
#include "shared/text.h"
#include "tessel/media/image.h"

namespace scrivane::storyboard {
namespace {

// Owns one VipsImage reference.
class VipsRef {
 public:
  VipsRef() = default;
  explicit VipsRef(VipsImage* image) : image_(image) {}
  VipsRef(const VipsRef&) = delete;
  VipsRef& operator=(const VipsRef&) = delete;
  VipsRef(VipsRef&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}
  ~VipsRef() { reset(); }
  void reset(VipsImage* image = nullptr) {
    if (image_) g_object_unref(image_);
    image_ = image;
  }
  VipsImage* get() const { return image_; }
  VipsImage** out() {
    reset();
    return &image_;
  }

 private:
  VipsImage* image_ = nullptr;
};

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
  int rc = -1;
  switch (header->format) {
    case ImageFormat::Png:
      rc = vips_pngload_buffer(data, bytes.size(), image.out(), "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                               VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case ImageFormat::Jpeg:
      rc = vips_jpegload_buffer(data, bytes.size(), image.out(), "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case ImageFormat::Webp:
      rc = vips_webpload_buffer(data, bytes.size(), image.out(), "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                VIPS_FAIL_ON_ERROR, nullptr);
      break;
    default:
      break;
  }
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
  // A sink that visits every pixel once without keeping them.
  double mean = 0;
  vips_error_clear();
  if (step_failed(vips_avg(image->get(), &mean, nullptr)))
    return failure(CodecFailure::Undecodable, take_library_error("解码失败"));
  return std::nullopt;
}

std::expected<std::string, CodecError> encode_thumbnail_jpeg(std::string_view bytes,
                                                             const ThumbnailOptions& options) {
  auto image = open_within(bytes, options.limit);
  if (!image) return std::unexpected(std::move(image).error());
  auto rgb = to_rgb8(image->get());
  if (!rgb) return std::unexpected(std::move(rgb).error());
  // Decoded here, once, so that damaged data is told apart from an encoder
  // failure below; the budget above bounds this copy.
  vips_error_clear();
  VipsRef pixels(vips_image_copy_memory(rgb->get()));
  if (step_failed(pixels.get() ? 0 : -1)) return std::unexpected(failure(CodecFailure::Undecodable, take_library_error("解码失败")));
  const int w = pixels.get()->Xsize, h = pixels.get()->Ysize;
  Size target = thumbnail_size(w, h, options.edge);
  VipsRef scaled;
  // Box shrinking by whole factors, then a linear pass for the rest (and for
  // enlarging): the cheap path, which previews are.
  if (vips_resize(pixels.get(), scaled.out(), static_cast<double>(target.width) / w, "vscale",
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
