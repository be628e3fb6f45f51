#include "services/media/video/media_headers.h"

#include <cstring>

namespace scrivane::media {
namespace fs = std::filesystem;

bool MemorySource::read_at(std::uint64_t offset, std::size_t n, char* out) {
  if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
  std::memcpy(out, bytes_.data() + offset, n);
  return true;
}

FileSource::FileSource(const fs::path& path) : in_(path, std::ios::binary) {
  std::error_code ec;
  const auto n = fs::file_size(path, ec);
  open_ = in_.is_open() && !ec;
  size_ = open_ ? n : 0;
}

bool FileSource::read_at(std::uint64_t offset, std::size_t n, char* out) {
  if (!open_ || offset > size_ || n > size_ - offset) return false;
  in_.clear();
  in_.seekg(static_cast<std::streamoff>(offset));
  in_.read(out, static_cast<std::streamsize>(n));
  return in_.gcount() == static_cast<std::streamsize>(n);
}

namespace {

std::uint32_t be32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t{u[0]} << 24) | (std::uint32_t{u[1]} << 16) | (std::uint32_t{u[2]} << 8) | u[3];
}
std::uint64_t be64(const char* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }

struct Box {
  std::string type;
  std::uint64_t body = 0;  // offset of the payload
  std::uint64_t end = 0;   // offset just behind the box
};

// The box header at `offset` inside [offset, limit), or nothing when it does
// not fit there.
std::optional<Box> box_at(ByteSource& src, std::uint64_t offset, std::uint64_t limit) {
  if (limit < offset || limit - offset < 8) return std::nullopt;
  char h[16];
  if (!src.read_at(offset, 8, h)) return std::nullopt;
  std::uint64_t size = be32(h);
  std::uint64_t header = 8;
  if (size == 1) {
    if (limit - offset < 16 || !src.read_at(offset + 8, 8, h + 8)) return std::nullopt;
    size = be64(h + 8);
    header = 16;
  } else if (size == 0) {
    size = limit - offset;  // runs to the end of its parent
  }
  if (size < header || size > limit - offset) return std::nullopt;
  return Box{std::string(h + 4, 4), offset + header, offset + size};
}

// Boxes nested deeper than this or more of them than this are not a clip.
constexpr int kMaxBoxes = 4096;

struct Walk {
  ByteSource& src;
  int boxes = 0;

  // Calls `on(box)` for each child in [begin, end); false when a header
  // does not fit (the caller gives up on the file).
  template <class F>
  bool children(std::uint64_t begin, std::uint64_t end, F&& on) {
    for (std::uint64_t at = begin; at < end;) {
      if (++boxes > kMaxBoxes) return false;
      auto box = box_at(src, at, end);
      if (!box) return false;
      if (!on(*box)) return false;
      at = box->end;
    }
    return true;
  }

  bool read(std::uint64_t offset, std::size_t n, char* out, const Box& within) {
    return offset <= within.end && n <= within.end - offset && src.read_at(offset, n, out);
  }
};

bool read_mvhd(Walk& w, const Box& box, Mp4Movie& movie) {
  char v[1];
  if (!w.read(box.body, 1, v, box)) return false;
  char b[12];
  if (v[0] == 1) {
    if (!w.read(box.body + 4 + 16, 12, b, box)) return false;
    movie.timescale = be32(b);
    movie.duration = be64(b + 4);
  } else {
    if (!w.read(box.body + 4 + 8, 8, b, box)) return false;
    movie.timescale = be32(b);
    movie.duration = be32(b + 4);
  }
  return true;
}

// The quarter turn of a matrix that only turns (at any scale); a mirror or
// a shear turns nothing.
int matrix_rotation(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  if (a == 0 && d == 0 && b != 0 && c != 0 && (b > 0) != (c > 0)) return b > 0 ? 270 : 90;
  if (b == 0 && c == 0 && a < 0 && d < 0) return 180;
  return 0;
}

bool read_tkhd(Walk& w, const Box& box, Mp4Track& track) {
  char v[1];
  if (!w.read(box.body, 1, v, box)) return false;
  // version/flags, the times, track id, reserved and duration, then 52
  // bytes of reserved, layer, group, volume and matrix.
  const std::uint64_t fixed = v[0] == 1 ? 4 + 8 + 8 + 4 + 4 + 8 : 4 + 4 + 4 + 4 + 4 + 4;
  // The matrix (a, b, u, c, d, v, x, y, w) stands 16 bytes into those 52;
  // a, b, c and d are 16.16.
  char m[20];
  if (!w.read(box.body + fixed + 16, 20, m, box)) return false;
  char b[8];
  if (!w.read(box.body + fixed + 52, 8, b, box)) return false;
  track.width = be32(b) >> 16;
  track.height = be32(b + 4) >> 16;
  track.rotation = matrix_rotation(std::int32_t(be32(m)), std::int32_t(be32(m + 4)), std::int32_t(be32(m + 12)),
                                   std::int32_t(be32(m + 16)));
  return true;
}

bool read_trak(Walk& w, const Box& trak, Mp4Track& track) {
  return w.children(trak.body, trak.end, [&](const Box& box) {
    if (box.type == "tkhd") return read_tkhd(w, box, track);
    if (box.type == "mdia")
      return w.children(box.body, box.end, [&](const Box& inner) {
        if (inner.type != "hdlr") return true;
        char b[4];
        if (!w.read(inner.body + 8, 4, b, inner)) return false;
        track.handler.assign(b, 4);
        return true;
      });
    return true;
  });
}

}  // namespace

std::optional<Mp4Movie> read_mp4_movie(ByteSource& source) {
  Walk w{source};
  Mp4Movie movie;
  bool have_moov = false, have_mvhd = false, moov_ok = false;
  w.children(0, source.size(), [&](const Box& top) {
    if (top.type != "moov") return true;
    have_moov = true;
    moov_ok = w.children(top.body, top.end, [&](const Box& box) {
      if (box.type == "mvhd") {
        have_mvhd = true;
        return read_mvhd(w, box, movie);
      }
      if (box.type == "trak") {
        Mp4Track track;
        if (!read_trak(w, box, track)) return false;
        movie.tracks.push_back(std::move(track));
      }
      return true;
    });
    return false;  // the first moov decides; what follows is not read
  });
  // A file whose boxes break only behind a complete moov (cut short in
  // mdat) still tells its length.
  if (!have_moov || !moov_ok || !have_mvhd) return std::nullopt;
  return movie;
}

bool is_animated_png(ByteSource& source) {
  static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
  char head[8];
  if (!source.read_at(0, 8, head) || std::memcmp(head, kSignature, 8) != 0) return false;
  std::uint64_t at = 8;
  for (int i = 0; i < 256; ++i) {
    char chunk[8];
    if (!source.read_at(at, 8, chunk)) return false;
    const std::string_view type(chunk + 4, 4);
    if (type == "IDAT" || type == "IEND") return false;
    if (type == "acTL") return true;
    at += 8 + std::uint64_t{be32(chunk)} + 4;
  }
  return false;
}

}  // namespace scrivane::media
