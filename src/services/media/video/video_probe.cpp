/*
 * Decides from a file's first eight bytes and its size whether it is a supported video, without
 * parsing further. check_video_file reads those bytes from disk and turns each failure into an
 * error; is_supported_video_header does the judging on plain data.
 */
#include "services/media/video/video_probe.h"

#include <array>
#include <cerrno>
#include <fstream>

#include <fmt/format.h>

#include "shared/io_error.h"

namespace scrivane::media {

bool is_supported_video_header(std::string_view head, std::uint64_t file_size) {
  // The WebM and Matroska signature is enough by itself, which is why it is tested before the
  // eight-byte minimum.
  if (head.size() >= 4 && head.substr(0, 4) == std::string_view("\x1A\x45\xDF\xA3", 4)) return true;
  if (head.size() < 8) return false;
  static constexpr std::array<std::string_view, 7> kBoxTypes = {"ftyp", "moov", "mdat", "wide",
                                                                "free", "skip", "pnot"};
  const std::string_view type = head.substr(4, 4);
  bool known = false;
  for (auto t : kBoxTypes) known = known || t == type;
  if (!known) return false;
  std::uint64_t size = 0;
  // The box size is big-endian: bytes 00 00 00 20 give 32. A real size covers its own eight-byte
  // header and must fit in the file, which weeds out text that merely has a known word at offset
  // 4.
  for (int i = 0; i < 4; ++i) size = (size << 8) | static_cast<std::uint8_t>(head[static_cast<std::size_t>(i)]);
  // 0: the box runs to the end; 1: a 64-bit size follows.
  return size == 0 || size == 1 || (size >= 8 && size <= file_size);
}

Result<void> check_video_file(const std::filesystem::path& src, std::string_view missing) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(src, ec)) return fail(AppError::invalid_input(std::string(missing)));
  const auto size = std::filesystem::file_size(src, ec);
  if (ec) return fail(io_error(src.string(), ec));
  std::ifstream in(src, std::ios::binary);
  if (!in) return fail(AppError::io(fmt::format("{}: 无法打开", src.string()), errno));
  char head[8];
  in.read(head, sizeof head);
  if (in.bad()) return fail(AppError::io(fmt::format("{}: 读取失败", src.string()), errno));
  // A file shorter than eight bytes sets the stream's fail state but not bad(), so it reaches this
  // point and is judged on the bytes actually read.
  const std::string_view got(head, static_cast<std::size_t>(in.gcount()));
  if (!is_supported_video_header(got, size)) return fail(AppError::invalid_input(kUnsupportedVideo));
  return {};
}

}  // namespace scrivane::media
