#include "support/media_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

namespace scrivane::test {
namespace fs = std::filesystem;

namespace {

std::string run_capture(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

}  // namespace

std::string make_with_ffmpeg(const std::string& name, const std::string& args) {
  char tmpl[] = "/tmp/scrivane-media-XXXXXX";
  const char* dir = ::mkdtemp(tmpl);
  if (!dir) throw std::runtime_error("mkdtemp failed");
  const fs::path out = fs::path(dir) / name;
  const std::string cmd = fmt::format("ffmpeg -hide_banner -loglevel error -y {} '{}' 2>&1", args, out.string());
  const std::string log = run_capture(cmd);
  std::string bytes = read_bytes(out);
  fs::remove_all(dir);
  if (bytes.empty()) throw std::runtime_error("ffmpeg could not make " + name + ": " + log);
  return bytes;
}

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string& test_png() {
  static const std::string bytes = make_with_ffmpeg("still.png", "-f lavfi -i color=c=0x3366cc:s=96x160 -frames:v 1");
  return bytes;
}

const std::string& test_clip() {
  static const std::string bytes = make_with_ffmpeg(
      "clip.mp4", "-f lavfi -i testsrc=size=96x160:rate=15 -t 5 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
  return bytes;
}

std::optional<double> probe_duration(const fs::path& file) {
  const std::string out = run_capture(fmt::format(
      "ffprobe -v error -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 '{}'", file.string()));
  try {
    return std::stod(out);
  } catch (...) {
    return std::nullopt;
  }
}

bool probes_as_video(const fs::path& file) {
  const std::string out = run_capture(fmt::format(
      "ffprobe -v error -select_streams v:0 -show_entries stream=codec_type -of csv=p=0 '{}'", file.string()));
  return out.find("video") != std::string::npos;
}

}  // namespace scrivane::test
