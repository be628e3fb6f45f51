/*
 * Recognises an image by its leading bytes, reads its dimensions out of the header and admits a
 * picture from outside only after a chain of checks. Both validating functions run the cheap tests
 * first (name, then byte count) and end in check_image_content, which looks at signature,
 * completeness, pixel count and finally a whole decode. The codec calls back into
 * read_image_header before it decodes, so header parsing and decoding share one idea of an image's
 * size. The parsers keep no state and work on borrowed bytes, while the validators hand the bytes
 * on by move.
 */
#include "services/storyboard/images/image_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "services/ai/crypto.h"
#include "services/storyboard/images/image_codec.h"
#include "shared/file_read.h"
#include "shared/io_error.h"
#include "shared/media_path.h"
#include "shared/new_file.h"
#include "shared/text.h"

namespace scrivane::storyboard {
namespace fs = std::filesystem;

namespace {

// The length is tested first because substr throws when `at` lies past the end; short input is
// simply no match.
bool starts_with_at(std::string_view bytes, std::string_view sig, std::size_t at = 0) {
  return bytes.size() >= at + sig.size() && bytes.substr(at, sig.size()) == sig;
}

// The cast keeps a byte such as 0xFF at 255 where char is signed; without it, sign extension would
// spoil the shifts and ORs below. None of these readers checks bounds, so callers must have tested
// the size up to the last byte read.
std::uint32_t u8(std::string_view b, std::size_t at) { return static_cast<unsigned char>(b[at]); }
std::uint32_t be16(std::string_view b, std::size_t at) { return u8(b, at) << 8 | u8(b, at + 1); }
// Bytes 00 00 01 00 read as 256 here and as 65536 by le32.
std::uint32_t be32(std::string_view b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }
std::uint32_t le16(std::string_view b, std::size_t at) { return u8(b, at) | u8(b, at + 1) << 8; }
std::uint32_t le24(std::string_view b, std::size_t at) { return le16(b, at) | u8(b, at + 2) << 16; }
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// IHDR must be the first chunk.
std::optional<ImageHeader> png_header(std::string_view b) {
  // 29 bytes cover the signature (8), the chunk's length and type (8) and the fixed IHDR fields
  // (13), so every fixed offset below is in range. The chunk's length is at 8, its type at 12 and
  // its data from 16.
  if (b.size() < 8 + 8 + 13 || b.substr(12, 4) != "IHDR" || be32(b, 8) < 13) return std::nullopt;
  ImageHeader h{ImageFormat::Png};
  h.width = be32(b, 16);
  h.height = be32(b, 20);
  const std::uint32_t depth = u8(b, 24), colour = u8(b, 25);
  switch (colour) {
    case 0: h.channels = 1; break;
    case 2: h.channels = 3; break;
    case 3: h.channels = 4; break;  // a palette with transparency expands to RGBA
    case 4: h.channels = 2; break;
    case 6: h.channels = 4; break;
    default: return std::nullopt;
  }
  // Depths of 1, 2 and 4 bits count as a whole byte, as samples are unpacked to bytes when
  // decoded.
  h.bytes_per_sample = depth > 8 ? 2 : 1;
  if (h.width == 0 || h.height == 0) return std::nullopt;
  return h;
}

// The first frame header (SOF0..SOF15, not DHT, JPG or DAC) before the scan.
std::optional<ImageHeader> jpeg_header(std::string_view b) {
  // The walk starts behind the two-byte start-of-image marker, which the signature test has
  // already seen.
  std::size_t p = 2;
  while (p + 1 < b.size()) {
    if (u8(b, p) != 0xFF) return std::nullopt;
    const std::uint32_t m = u8(b, p + 1);
    // A marker may be preceded by any number of 0xFF fill bytes, so one is dropped and the next
    // byte tried.
    if (m == 0xFF) { ++p; continue; }
    // These markers stand alone with no length field; reading one would take the following marker
    // for a length.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) { p += 2; continue; }
    // End of image or start of scan means no frame header came first. The last test keeps the two
    // length bytes within the input.
    if (m == 0xD9 || m == 0xDA || p + 3 >= b.size()) return std::nullopt;
    const std::uint32_t len = be16(b, p + 2);
    if (len < 2) return std::nullopt;
    const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof) {
      // Length (2), precision (1), height (2), width (2) and component count (1) make 8 bytes, the
      // last of them at p + 9.
      if (len < 8 || p + 2 + 8 > b.size()) return std::nullopt;
      ImageHeader h{ImageFormat::Jpeg};
      h.bytes_per_sample = u8(b, p + 4) > 8 ? 2 : 1;
      h.height = be16(b, p + 5);
      h.width = be16(b, p + 7);
      h.channels = u8(b, p + 9);
      // A height of zero, which JPEG allows when the line count follows later, is refused too,
      // since no budget could be computed from it.
      if (h.width == 0 || h.height == 0 || h.channels == 0) return std::nullopt;
      return h;
    }
    // The length counts its own two bytes but not the marker: a segment at 2 with length 16 puts
    // the next marker at 20.
    p += 2 + len;
  }
  return std::nullopt;
}

// The first chunk: lossy (VP8), lossless (VP8L) or extended (VP8X canvas).
std::optional<ImageHeader> webp_header(std::string_view b) {
  // 30 bytes reach the furthest field read below, the height that ends at offset 29 in both the
  // lossy and the extended layout.
  if (b.size() < 30 || !starts_with_at(b, "RIFF") || !starts_with_at(b, "WEBP", 8)) return std::nullopt;
  ImageHeader h{ImageFormat::Webp};
  std::string_view chunk = b.substr(12, 4);
  if (chunk == "VP8 ") {
    if (!starts_with_at(b, "\x9d\x01\x2a", 23)) return std::nullopt;
    // The low 14 bits are the size; the upper two are a scaling hint and must be masked off.
    h.width = le16(b, 26) & 0x3FFF;
    h.height = le16(b, 28) & 0x3FFF;
    h.channels = 3;
  } else if (chunk == "VP8L") {
    if (u8(b, 20) != 0x2F) return std::nullopt;
    // Two 14-bit fields, each holding the side less one: 640 × 480 is stored as 639 | 479 << 14.
    const std::uint32_t bits = le32(b, 21);
    h.width = (bits & 0x3FFF) + 1;
    h.height = ((bits >> 14) & 0x3FFF) + 1;
    h.channels = 4;
  } else if (chunk == "VP8X") {
    h.channels = (u8(b, 20) & 0x10) ? 4 : 3;
    // Also stored less one, in 24 bits, so a side can reach 16,777,216 and only the budget checks
    // bound the canvas.
    h.width = le24(b, 24) + 1;
    h.height = le24(b, 27) + 1;
  } else {
    return std::nullopt;
  }
  if (h.width == 0 || h.height == 0) return std::nullopt;
  return h;
}

// The logical screen, which every frame is drawn on; decoders deliver RGBA.
std::optional<ImageHeader> gif_header(std::string_view b) {
  // Six signature bytes and the seven of the logical screen descriptor.
  if (b.size() < 13) return std::nullopt;
  ImageHeader h{ImageFormat::Gif};
  h.width = le16(b, 6);
  h.height = le16(b, 8);
  h.channels = 4;
  if (h.width == 0 || h.height == 0) return std::nullopt;
  return h;
}

// The lower-cased text after the last "." of the file name, or "".
std::string lower_extension(const fs::path& path) {
  std::string name = path.filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return text::ascii_lower(std::string_view(name).substr(dot + 1));
}

}  // namespace

std::optional<ImageFormat> detect_image_format(std::string_view head) {
  head = head.substr(0, std::min<std::size_t>(head.size(), 16));
  if (starts_with_at(head, "\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (starts_with_at(head, "\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  if (starts_with_at(head, "GIF87a") || starts_with_at(head, "GIF89a")) return ImageFormat::Gif;
  if (starts_with_at(head, "RIFF") && starts_with_at(head, "WEBP", 8)) return ImageFormat::Webp;
  if (starts_with_at(head, "BM")) return ImageFormat::Bmp;
  // The explicit length of 4 keeps the zero bytes in the signature. Built from the bare literal,
  // the view would end at the first zero, and the icon signature below would be empty and match
  // every input.
  if (starts_with_at(head, std::string_view("II*\0", 4)) || starts_with_at(head, std::string_view("MM\0*", 4)))
    return ImageFormat::Tiff;
  if (starts_with_at(head, std::string_view("\0\0\1\0", 4))) return ImageFormat::Ico;
  return std::nullopt;
}

std::string_view image_format_extension(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "png";
    case ImageFormat::Jpeg: return "jpg";
    case ImageFormat::Gif: return "gif";
    case ImageFormat::Webp: return "webp";
    case ImageFormat::Bmp: return "bmp";
    case ImageFormat::Tiff: return "tiff";
    case ImageFormat::Ico: return "ico";
  }
  return "png";
}

// Unlike jpeg_header, this walk goes through the scan data, so bytes other than 0xFF are stepped
// over and a stuffed FF 00 is not a marker. Segments are jumped by their length, so the end marker
// of a thumbnail embedded in one is not taken for the picture's own. Bytes behind the end marker
// are not looked at.
bool jpeg_is_complete(std::string_view b) {
  std::size_t p = 2;
  while (p + 1 < b.size()) {
    if (u8(b, p) != 0xFF) { ++p; continue; }
    const std::uint32_t m = u8(b, p + 1);
    if (m == 0x00 || m == 0x01) { p += 2; continue; }
    if (m == 0xFF) { ++p; continue; }
    if (m == 0xD9) return true;
    if (m >= 0xD0 && m <= 0xD8) { p += 2; continue; }
    if (p + 3 >= b.size()) return false;
    const std::uint32_t len = be16(b, p + 2);
    if (len < 2) return false;
    p += 2 + len;
  }
  return false;
}

bool webp_is_complete(std::string_view b) {
  if (b.size() < 12 || !starts_with_at(b, "RIFF") || !starts_with_at(b, "WEBP", 8)) return false;
  // The RIFF size leaves out the first 8 bytes: a declared 1000 needs 1008. The sum is made in 64
  // bits so that a size near 2^32 cannot wrap to a small one; extra bytes at the end are accepted.
  return static_cast<std::uint64_t>(le32(b, 4)) + 8 <= b.size();
}

std::uint64_t ImageHeader::decoded_bytes() const {
  // Two 32-bit sides times channels and sample size can pass 64 bits, and a wrapped product could
  // slip under a limit.
  unsigned __int128 n = static_cast<unsigned __int128>(width) * height * channels * bytes_per_sample;
  return n > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(n);
}

std::optional<ImageHeader> read_image_header(std::string_view bytes) {
  // An unknown signature is mapped to Bmp only to reach the default branch, which answers nothing.
  switch (detect_image_format(bytes).value_or(ImageFormat::Bmp)) {
    case ImageFormat::Png: return png_header(bytes);
    case ImageFormat::Jpeg: return jpeg_header(bytes);
    case ImageFormat::Webp: return webp_header(bytes);
    case ImageFormat::Gif: return gif_header(bytes);
    default: return std::nullopt;
  }
}

Result<std::string> read_file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // ENOENT stands in when the failed open left no error number.
  if (!in) return fail(io_error(path.native(), errno ? errno : ENOENT, OsErrorNumber::Append));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(io_error(path.native(), EIO, OsErrorNumber::Append));
  return bytes;
}

namespace {

Result<void> check_image_name(std::string_view name, const ImageDoor& door) {
  if (door.any_name) return {};
  // A name that is only a dot and an extension, like ".png", has no extension here and is refused;
  // "a.PNG" passes.
  const std::string ext = lower_extension(fs::path(std::string(name)));
  if (ext != "png" && ext != "jpg" && ext != "jpeg" && ext != "webp")
    return fail(AppError::invalid_input("仅支持 png / jpg / jpeg / webp 图片"));
  return {};
}

Result<void> check_image_size(std::uintmax_t size) {
  if (size < kImageFileMin)
    return fail(AppError::invalid_input(
        fmt::format("图片文件过小（{} 字节，至少 {} 字节），疑似损坏", size, kImageFileMin)));
  if (size > kImageFileMax)
    return fail(AppError::invalid_input(
        fmt::format("图片文件过大（{} MB，上限 {} MB）", size / 1'048'576, kImageFileMax / 1'048'576)));
  return {};
}

// Everything after the read: the content's format, completeness, pixels
// and a whole decode.
Result<ValidatedImage> check_image_content(std::string bytes, const ImageDoor& door) {
  // The format comes from the content alone, so a JPEG named .png passes and is answered with
  // extension "jpg".
  auto format = detect_image_format(bytes);
  if (!format || (*format != ImageFormat::Png && *format != ImageFormat::Jpeg && *format != ImageFormat::Webp &&
                  !(door.gif && *format == ImageFormat::Gif)))
    return fail(AppError::invalid_input("文件内容不是有效的 png / jpg / webp 图片"));
  if (*format == ImageFormat::Jpeg && !jpeg_is_complete(bytes))
    return fail(AppError::invalid_input("JPEG 文件不完整（缺少结束标记，疑似被截断），请重新导出后再导入"));
  if (*format == ImageFormat::Webp && !webp_is_complete(bytes))
    return fail(AppError::invalid_input(
        "WebP 文件不完整（实际长度小于文件头声明的长度，疑似被截断），请重新导出后再导入"));
  // Counted in pixels as well as in decoded bytes: a grey or one-bit picture
  // of 20000 × 20000 fits the byte budget as stored, but every reader after
  // the door widens it to colour (thumbnails, strips, providers).
  if (auto header = read_image_header(bytes);
      header && static_cast<std::uint64_t>(header->width) * header->height > kImagePixelLimit)
    return fail(AppError::invalid_input("图片像素过大（超过解码上限），请缩小后再导入"));
  // Still needed after the pixel count, which ignores sample depth: a 16-bit RGBA picture of 10000
  // × 10000 has 100,000,000 pixels, within the limit, but 800,000,000 decoded bytes, over it. A
  // header that could not be read also ends here, as Undecodable.
  if (auto bad = check_full_decode(bytes, kImageDecodeLimit)) {
    if (bad->kind == CodecFailure::TooLarge)
      return fail(AppError::invalid_input("图片像素过大（超过解码上限），请缩小后再导入"));
    return fail(AppError::invalid_input(fmt::format("图片已损坏或无法解码：{}", bad->message)));
  }
  return ValidatedImage{std::move(bytes), std::string(image_format_extension(*format))};
}

}  // namespace

Result<ValidatedImage> validate_image_file(const fs::path& path, const ImageDoor& door) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return fail(AppError::invalid_input("图片文件不存在"));
  TRY(check_image_name(held_path_target(path).filename().string(), door));
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return fail(io_error(path.string(), ec.value(), OsErrorNumber::Append));
  TRY(check_image_size(size));
  // The limit is given again because the file may have grown since its size was asked.
  auto read = read_regular_file(path, kImageFileMax);
  if (!read) {
    if (read.error().kind == FileReadFailure::Kind::TooLarge)
      return fail(AppError::invalid_input(fmt::format("图片文件过大（{} MB，上限 {} MB）",
                                                      read.error().size / 1'048'576, kImageFileMax / 1'048'576)));
    const int err = read.error().os_error ? read.error().os_error : EINVAL;
    return fail(io_error(path.native(), err, OsErrorNumber::Append));
  }
  return check_image_content(std::move(*read), door);
}

Result<ValidatedImage> validate_image_bytes(std::string bytes, std::string_view name, const ImageDoor& door) {
  TRY(check_image_name(name, door));
  TRY(check_image_size(bytes.size()));
  return check_image_content(std::move(bytes), door);
}

// Existence, size limits, pixel limits and the full decode still apply; the extension found is
// dropped.
Result<std::string> check_cover_picture(const fs::path& path) {
  return TRY(validate_image_file(path, {.gif = true, .any_name = true})).bytes;
}

Result<std::string> unique_image_file_name(const fs::path& data_dir, std::string_view folder,
                                           const std::function<std::string(int)>& name_for,
                                           std::string_view bytes) {
  return write_new_media_file(data_dir, folder, name_for, bytes, "图片文件");
}

std::string_view image_mime_by_extension(std::string_view name) {
  // Unlike in lower_extension, a leading dot counts: ".jpg" gives image/jpeg. A name without a dot
  // falls through to image/png.
  auto dot = name.rfind('.');
  std::string ext = dot == std::string_view::npos ? std::string() : text::ascii_lower(name.substr(dot + 1));
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "webp") return "image/webp";
  return "image/png";
}

std::string data_url(std::string_view mime, std::string_view bytes) {
  return fmt::format("data:{};base64,{}", mime, ai::base64_encode(bytes));
}

}  // namespace scrivane::storyboard
