/*
 * Checks how ffmpeg is located, how it is run with and without a deadline, and how its failures
 * are put into words. Shell scripts in a temporary folder play the program where the output, the
 * exit code or a hang must be exact. Other tests call the real ffmpeg by name and so need one on
 * the PATH, with its lavfi input and the libx264 encoder. The expected messages are user-visible
 * text, so a change of wording has to be made here as well.
 */
#include "services/media/ffmpeg.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "shared/log.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace scrivane::media {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An executable shell script standing in for ffmpeg.
std::string stub(const test::TempDir& dir, const std::string& name, const std::string& body) {
  auto path = dir.path() / name;
  // The name may contain a folder, as in "bad/ffmpeg", which has to exist before the file is
  // written.
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so the file is written and closed at the end of this statement.
  // Linux refuses to execute a file that is still open for writing.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  // A file made by a stream has no execute permission, and the script could not be started without
  // it.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  return path.string();
}

// Holds no single quote, so the stubs can put it between single quotes in shell code, and it ends
// with a line feed, so the next output starts on a line of its own.
const char* kBanner =
    "ffmpeg version 5.1.6-0+deb12u1 Copyright (c) 2000-2024 the FFmpeg developers\n"
    "  built with gcc 12 (Debian 12.2.0-14)\n"
    "  configuration: --prefix=/usr --enable-libass\n"
    "  libavutil      57. 28.100 / 57. 28.100\n"
    "  libavcodec     59. 37.100 / 59. 37.100\n";

using ScopedPath = test::ScopedEnv;

// Success becomes a text too, so an unexpected success shows up as an ordinary mismatch instead of
// reading an error that is not there.
std::string message_of(const Result<void>& r) { return r ? std::string("<ok>") : r.error().text(); }

TEST(RunFfmpeg, FailureEndsWithTheLastEightLinesOfStandardError) {
  test::TempDir dir;
  // The doubled backslash leaves \n for the shell's printf to turn into a line feed.
  auto three = stub(dir, "three", "printf 'a\\nb\\nc\\n' >&2; exit 1");
  auto twenty = stub(dir, "twenty", "for i in $(seq 1 20); do echo line$i >&2; done; exit 1");
  // Five banner lines and "bad" make six, which fits into the eight lines of the tail, so nothing
  // is cut.
  auto banner = stub(dir, "banner", std::string("printf '%s' '") + kBanner + "' >&2; echo bad >&2; exit 1");
  EXPECT_EQ(message_of(run_ffmpeg(three, {})), "ffmpeg 处理失败:\na\nb\nc");
  EXPECT_EQ(message_of(run_ffmpeg(twenty, {})),
            "ffmpeg 处理失败:\nline13\nline14\nline15\nline16\nline17\nline18\nline19\nline20");
  // The plain run keeps banner lines that fall into the tail.
  EXPECT_EQ(message_of(run_ffmpeg(banner, {})),
            "ffmpeg 处理失败:\nffmpeg version 5.1.6-0+deb12u1 Copyright (c) 2000-2024 the FFmpeg developers\n"
            "  built with gcc 12 (Debian 12.2.0-14)\n  configuration: --prefix=/usr --enable-libass\n"
            "  libavutil      57. 28.100 / 57. 28.100\n  libavcodec     59. 37.100 / 59. 37.100\nbad");
  // Output on standard error does not make a failure; the exit code decides.
  EXPECT_TRUE(run_ffmpeg(stub(dir, "ok", "echo fine >&2; exit 0"), {}).has_value());
}

TEST(RunFfmpeg, WorkingFolderAndArgumentsReachTheChild) {
  test::TempDir dir;
  // The quotes keep "out file.txt" one word in the shell. An argument split on its way would
  // create "out" and not the expected file.
  auto prog = stub(dir, "touch", "touch \"$1\"");
  fs::create_directories(dir.path() / "work");
  // The argument is a relative name, so the file lands in "work" only if the child was started
  // there.
  ASSERT_TRUE(run_ffmpeg(prog, {"out file.txt"}, dir.path() / "work").has_value());
  EXPECT_TRUE(fs::exists(dir.path() / "work" / "out file.txt"));
}

TEST(RunFfmpeg, AProgramThatCannotStartNamesTheSystemError) {
  EXPECT_EQ(message_of(run_ffmpeg("/nonexistent/ffmpeg", {})), "启动 ffmpeg 失败: No such file or directory");
  EXPECT_EQ(message_of(run_ffmpeg_with_timeout("/nonexistent/ffmpeg", {}, 1s)),
            "启动 ffmpeg 失败: No such file or directory");
}

TEST(RunFfmpegWithTimeout, TailLeavesOutBannerAndBlankLines) {
  test::TempDir dir;
  // After the banner come an empty line, one of three spaces and one that ends in CR LF. The
  // message keeps the two lines with text and loses the CR.
  auto prog = stub(dir, "banner", std::string("printf '%s' '") + kBanner +
                                      "' >&2; printf '\\n   \\nInvalid data\\r\\nConversion failed!\\n' >&2; exit 1");
  EXPECT_EQ(message_of(run_ffmpeg_with_timeout(prog, {}, 10s)), "ffmpeg 处理失败:\nInvalid data\nConversion failed!");
}

TEST(RunFfmpegWithTimeout, AHangIsKilledAtTheDeadline) {
  test::TempDir dir;
  auto prog = stub(dir, "hang", "echo waiting >&2; sleep 60");
  auto start = std::chrono::steady_clock::now();
  auto r = run_ffmpeg_with_timeout(prog, {}, 1s);
  // The bound is far above the deadline of 1 second, for slow machines, and far below the 60
  // seconds of the sleep. A sleep started as the shell's child holds the same standard error, so
  // waiting for that pipe to close could last the full minute if only the shell were killed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // What was written before the kill is still reported.
  EXPECT_EQ(message_of(r), "ffmpeg 处理超时（1 秒未结束，已终止）:\nwaiting");
}

TEST(RunFfmpegWithTimeout, TenMegabytesOfStandardErrorDoNotDeadlock) {
  test::TempDir dir;
  // Each line is 1023 zeros and a line feed, 1024 bytes, and head stops after 10485760 bytes,
  // which is 10240 lines. That is far more than a pipe holds, so the child blocks unless its
  // output is read while it runs.
  auto prog = stub(dir, "loud", "yes $(printf '%01023d' 0) | head -c 10485760 >&2; echo >&2; echo last >&2; exit 1");
  auto r = run_ffmpeg_with_timeout(prog, {}, 60s);
  ASSERT_FALSE(r.has_value());
  // Only the first 80 bytes are printed on failure, as the tail can hold long lines.
  EXPECT_TRUE(r.error().text().ends_with("\nlast")) << r.error().text().substr(0, 80);
  // The run without a deadline has to read the pipe as well, or this call would never return.
  EXPECT_FALSE(run_ffmpeg(prog, {}).has_value());
}

TEST(LocateFfmpeg, OwnCopyFirstThenTheSystemPath) {
  test::TempDir home;
  test::TempDir tools;
  auto data = home.path() / "data";
  {
    // With an empty PATH and no data folder there is neither a system program nor an own copy,
    // which is the "none" state.
    ScopedPath path("PATH", "");
    EXPECT_FALSE(locate_ffmpeg(data).has_value());
    EXPECT_EQ(ffmpeg_status(data).to_json().dump(), R"({"installed":false,"path":"","source":"none"})");
  }
  {
    // Prints a version but fails: not accepted.
    stub(tools, "bad/ffmpeg", "echo 'ffmpeg version 9'; exit 1");
    // PATH holds this one folder, so the failing stub is the sole candidate and no real ffmpeg can
    // step in.
    ScopedPath path("PATH", (tools.path() / "bad").string());
    EXPECT_FALSE(locate_ffmpeg(data).has_value());
  }
  {
    stub(tools, "good/ffmpeg", "echo 'ffmpeg version 9'");
    ScopedPath path("PATH", (tools.path() / "good").string());
    // A folder named like the own copy is passed over.
    fs::create_directories(ffmpeg_bin_path(data));
    auto loc = locate_ffmpeg(data);
    ASSERT_TRUE(loc.has_value());
    // A system program is answered by its bare name, not by the folder in which it was found.
    EXPECT_EQ(loc->path, "ffmpeg");
    EXPECT_EQ(loc->source, "system");
    // The folder must go before a file can take the same name; remove deletes it because it is
    // empty.
    fs::remove(ffmpeg_bin_path(data));
    // This file has no execute permission and is no program, yet it is reported as "bundled". An
    // own copy counts by being a file and comes before the working stub on the PATH.
    std::ofstream(ffmpeg_bin_path(data)) << "not even run";
    EXPECT_EQ(ffmpeg_status(data).to_json().dump(),
              nlohmann::ordered_json({{"installed", true}, {"path", ffmpeg_bin_path(data).string()},
                                      {"source", "bundled"}})
                  .dump());
  }
}

TEST(LocateFfmpeg, FindsDebiansFfmpeg) {
  test::TempDir home;
  // The home folder is empty, so the answer can come only from the machine's own PATH.
  auto status = ffmpeg_status(home.path());
  EXPECT_EQ(status.to_json().dump(), R"({"installed":true,"path":"ffmpeg","source":"system"})");
}

TEST(ProbeVideoDecodes, AcceptsAClipAndRefusesGarbage) {
  test::TempDir dir;
  auto clip = dir.file("clip.mp4");
  // Makes its clip from a generated pattern, 0.5 seconds at 10 frames a second, so no video file
  // has to be kept with the tests.
  ASSERT_TRUE(run_ffmpeg("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                    "testsrc=size=64x64:rate=10:duration=0.5", "-pix_fmt", "yuv420p", clip})
                  .has_value());
  EXPECT_TRUE(probe_video_decodes("ffmpeg", clip).has_value());
  // The variant that answers the report describes the stream as "-i" does.
  auto report = probe_video_decodes_report("ffmpeg", clip);
  ASSERT_TRUE(report.has_value());
  EXPECT_NE(report->find(", 64x64"), std::string::npos) << *report;
  std::ofstream(dir.file("bad.mp4")) << "this is not a video";
  auto plain = probe_video_decodes("ffmpeg", dir.file("bad.mp4"));
  auto reported = probe_video_decodes_report("ffmpeg", dir.file("bad.mp4"));
  ASSERT_FALSE(plain.has_value());
  ASSERT_FALSE(reported.has_value());
  for (const auto& error : {plain.error(), reported.error()}) {
    EXPECT_TRUE(error.text().starts_with("ffmpeg 处理失败:\n")) << error.text();
    // Longer than the heading alone, so some cause must follow it.
    EXPECT_GT(error.text().size(), std::string("ffmpeg 处理失败:\n").size());
  }
}

TEST(FfmpegCause, PicksTheLineAUserCanActOn) {
  // These paths are what gets shortened in a cause: the file becomes seg_0001.mp4 and the folder
  // becomes 3, so x.png below it reads 3/x.png.
  const std::vector<std::string> args = {"-i", "/data/app/film_work/3/seg_0001.mp4", "/data/app/film_work/3"};
  struct Case {
    const char* err;
    std::optional<std::string> cause;
  } cases[] = {
      // A full disk outranks the encoder's and the muxer's complaints, and
      // follows the carriage return of a progress line.
      {"[libx264 @ 0x1] options: cabac=1 ref=3\nframe=  1 fps=0.0 size=0kB\rError writing trailer of "
       "/data/app/film_work/3/seg_0001.mp4: No space left on device\nConversion failed!\n",
       "Error writing trailer of seg_0001.mp4: No space left on device"},
      {"Invalid data found when processing input\nx: Disk quota exceeded\n", "x: Disk quota exceeded"},
      {"Stream mapping:\nUnknown encoder 'libx265'\n", "Unknown encoder 'libx265'"},
      {"[AVFilterGraph @ 0x2] No such filter: 'subtitles'\nError reinitializing filters!\n",
       "[AVFilterGraph @ 0x2] No such filter: 'subtitles'"},
      {"[mov,mp4 @ 0x3] moov atom not found\n/data/app/film_work/3/seg_0001.mp4: Invalid data found when "
       "processing input\n",
       "[mov,mp4 @ 0x3] moov atom not found"},
      // A folder among the arguments shortens the files below it as well.
      {"/data/app/film_work/3/x.png: No such file or directory\n", "3/x.png: No such file or directory"},
      {"Conversion failed!\n", std::nullopt},
      {"", std::nullopt},
  };
  // Rows with nullopt are texts without a usable cause; "Conversion failed!" alone tells the user
  // nothing.
  for (const auto& c : cases) EXPECT_EQ(ffmpeg_cause_line(c.err, args), c.cause) << c.err;
}

// The added 1 stands for the text after the last line feed: "a\nb" gives 2, and an empty string
// gives 1.
std::size_t count_lines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')) + 1; }

TEST(RunFfmpeg, RealFailuresNameTheirCauseAndLogTheTail) {
  test::TempDir dir;
  std::ofstream(dir.file("text.mp4")) << "not a video";
  const std::string src = "testsrc=size=64x64:rate=10:duration=1";
  constexpr std::string_view kFailed = "ffmpeg 处理失败:\n";
  // A row without its own start expects the usual heading. Writing to /dev/full fails on Linux as
  // on a full disk, and that row expects another opening, so its phrase is looked for only in the
  // log.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* phrase;
    // A full disk is said as every write says it, at the output's folder.
    std::string_view start = kFailed;
  } cases[] = {
      {"disk full", {"-y", "-f", "lavfi", "-i", src, "-c:v", "libx264", "-f", "mp4", "/dev/full"},
       "No space left on device", "磁盘空间不足：「/dev」"},
      {"missing encoder", {"-y", "-f", "lavfi", "-i", src, "-c:v", "no_such_codec", dir.file("a.mp4")},
       "Unknown encoder"},
      {"unreadable input", {"-y", "-i", dir.file("text.mp4"), dir.file("b.mp4")}, "moov atom not found"},
      {"missing input", {"-y", "-i", dir.file("none.mp4"), dir.file("c.mp4")}, "No such file or directory"},
  };
  std::vector<std::string> logged;
  const int observer = log::add_observer([&](const log::Record& r) { logged.push_back(r.message); });
  for (const auto& c : cases) {
    // Emptied for each case, so that a record of an earlier run cannot satisfy the checks on this
    // one.
    logged.clear();
    const std::string message = message_of(run_ffmpeg("ffmpeg", c.args));
    ASSERT_TRUE(message.starts_with(c.start)) << c.what << ": " << message;
    if (c.start == kFailed) {
      // After the heading there must be one line that holds the cause, without the temporary
      // folder's path and without library lines of the banner.
      const std::string line = message.substr(kFailed.size());
      EXPECT_NE(line.find(c.phrase), std::string::npos) << c.what << ": " << message;
      EXPECT_EQ(line.find('\n'), std::string::npos) << c.what << ": " << message;
      EXPECT_EQ(line.find(dir.path().string()), std::string::npos) << c.what << ": " << message;
      EXPECT_EQ(line.find("libav"), std::string::npos) << c.what << ": " << message;
    }
    ASSERT_FALSE(logged.empty()) << c.what;
    // The log keeps the banner or the encoder's lines that the message leaves out.
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const std::string& m) {
      // Heading and cause alone would be two lines, so more than two in the same record proves
      // that the log holds further output.
      return m.find(c.phrase) != std::string::npos && count_lines(m) > 2;
    })) << c.what << ": " << logged.back();
  }
  log::remove_observer(observer);
}

}  // namespace
}  // namespace scrivane::media
