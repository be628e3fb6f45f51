// The user's own audio: the file checks, what libavformat finds in files
// made by ffmpeg at test time, WAV truncation, the import into a shot and a
// chapter, and the probe command.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include "services/media/audio/audio_duration.h"
#include "services/media/audio/audio_import.h"
#include "services/media/audio/audio_probe.h"
#include "services/media/dub_support.h"
#include "services/shot_media/media_tasks.h"
#include "support/temp_dir.h"

namespace scrivane::test {
namespace {
namespace fs = std::filesystem;

constexpr const char* kUnreadable = "无法读取音频时长：文件不是受支持的音频格式，或已损坏";
// The sentence as text() gives it. Where a test expects the prefix 参数无效 before it, it compares
// display() or the answer of a command instead.
constexpr const char* kTruncated = "WAV 文件不完整（实际长度小于文件头声明的长度，疑似被截断），请重新导出后再导入";

std::string sine(double secs) { return fmt::format("-f lavfi -i sine=frequency=440:duration={}", secs); }

class AudioImportTest : public DubTest {
 protected:
  // The stream is a temporary that closes at the end of its statement, so the bytes are on disk
  // before the path is handed out. A second call with the same name replaces the file.
  fs::path put(const std::string& name, const std::string& bytes) {
    const fs::path path = files_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Success turns into "<ok>", so a file wrongly accepted shows up as an ordinary mismatch of
  // strings.
  std::string text_error(const Result<media::AudioInfo>& r) { return r ? "<ok>" : r.error().text(); }

  TempDir files_;
};

// Writes the value in place, lowest byte first, as RIFF sizes are stored: 0x70000000 becomes 00 00
// 00 70. The four bytes from `at` must already exist.
void set_le32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// The offset of the "data" chunk's size field in a WAV ffmpeg wrote.
std::size_t data_size_at(const std::string& wav) { return wav.find("data") + 4; }

TEST_F(AudioImportTest, FormatsAreRecognisedFromTheContent) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string want;  // "ext ms", "ext" alone, or the error text
  };
  const std::string mp3 = test_mp3();
  // Several names contradict their contents on purpose. In "tagged.mp3" the ID3 header takes ten
  // bytes and its last one, 0x0a, declares ten more, the zeros; the sound starts at offset 20 and
  // still measures 2500 ms. "long.wav" is one second over the hour, 3601 / 60 = 60.01666 minutes,
  // and its 100 one-byte samples a second keep it near 360 kB.
  const Case cases[] = {
      {"voice.mp3", mp3, "mp3 2500"},
      {"voice.wav", mp3, "mp3 2500"},  // an MP3 named .wav is an MP3
      {"tagged.mp3", std::string("ID3\x04\x00\x00\x00\x00\x00\x0a", 10) + std::string(10, '\0') + mp3, "mp3 2500"},
      {"a.wav", test_wav(), "wav 1000"},
      {"a.m4a", make_with_ffmpeg("a.m4a", sine(1.5) + " -c:a aac"), "m4a 1500"},
      {"a.aac", make_with_ffmpeg("a.aac", sine(1) + " -c:a aac"), "aac"},
      {"a.flac", make_with_ffmpeg("a.flac", sine(1)), "flac 1000"},
      {"a.ogg", make_with_ffmpeg("a.ogg", sine(1) + " -c:a libopus"), "ogg"},  // Opus's pre-skip counts
      {"v.ogg", make_with_ffmpeg("v.ogg", sine(1) + " -c:a libvorbis"), "ogg 1000"},
      {"aiff.wav", make_with_ffmpeg("a.aiff", sine(1)),
       "音频格式不受支持（识别为 AIFF），请转成 mp3 / wav / m4a / aac / ogg / flac 后再导入"},
      {"s.ogg", make_with_ffmpeg("s.ogg", sine(1) + " -c:a libspeex"),
       "音频格式不受支持（识别为 Speex），请转成 mp3 / wav / m4a / aac / ogg / flac 后再导入"},
      {"text.mp3", "这不是音频，只是一段文字。\n", kUnreadable},
      {"short.wav", make_with_ffmpeg("short.wav", sine(0.05)), "音频时长过短（0.05 秒），疑似空文件或已损坏"},
      {"long.wav", make_with_ffmpeg("long.wav", "-f lavfi -i anullsrc=r=100:cl=mono -t 3601 -c:a pcm_u8"),
       "音频过长（60.016666666666666 分钟，单个配音上限 60 分钟），请确认选对了文件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same bytes are examined once from memory and once from disk. Both ways must agree on
    // accepting them and on the length.
    auto from_memory = media::inspect_audio_bytes(c.bytes);
    const auto file = put(c.name, c.bytes);
    auto from_file = media::inspect_audio_file(file);
    std::string got = from_memory ? fmt::format("{} {}", from_memory->ext, from_memory->duration_ms)
                                  : from_memory.error().text();
    // ADTS lengths are estimated from the bitrate; only the format is checked.
    if (c.want.size() <= 4) got = got.substr(0, c.want.size());
    // A want of at most four characters names only the format, so the result was cut to that
    // length first: for "aac" the milliseconds behind the extension are dropped.
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(from_file.has_value(), from_memory.has_value());
    if (from_file && from_memory) {
      // Both lengths are whole milliseconds, so the microseconds below are an exact multiple: 1500
      // ms must give 1,500,000.
      EXPECT_EQ(from_file->duration_ms, from_memory->duration_ms);
      // The length the drafts and films read is the one the import shows.
      EXPECT_EQ(media::audio_duration_us(file), std::int64_t(from_file->duration_ms) * 1000);
    }
    if (!from_memory) {
      EXPECT_EQ(from_memory.error().kind(), AppError::Kind::InvalidInput);
    }
  }
}

TEST_F(AudioImportTest, TruncatedWavIsRefusedUnlessItsDataSizeIsUnset) {
  const std::string wav = test_wav();
  EXPECT_FALSE(media::is_truncated_wav(wav));
  const std::string cut = wav.substr(0, wav.size() - 100);
  EXPECT_TRUE(media::is_truncated_wav(cut));
  EXPECT_EQ(text_error(media::inspect_audio_bytes(cut)), kTruncated);
  EXPECT_EQ(text_error(media::inspect_audio_file(put("cut.wav", cut))), kTruncated);
  // Zero and all ones are what a writer leaves when it streams a WAV and cannot go back to fill in
  // the size. Such a header promises no length, so the same shortened file no longer counts as
  // truncated.
  for (std::uint32_t unset : {0u, 0xFFFFFFFFu}) {
    std::string open = cut;
    set_le32(open, data_size_at(open), unset);
    EXPECT_FALSE(media::is_truncated_wav(open)) << unset;
  }
  // An odd-sized chunk before "data" is skipped with its pad byte.
  std::string padded = wav.substr(0, 12) + std::string("junk\x03\x00\x00\x00xyz\x00", 12) + wav.substr(12);
  // The inserted chunk takes 12 bytes: id, size 3, three bytes of data and one pad byte. The RIFF
  // size at offset 4 counts everything after the first eight bytes, so it has to grow along.
  set_le32(padded, 4, static_cast<std::uint32_t>(padded.size() - 8));
  EXPECT_FALSE(media::is_truncated_wav(padded));
  // Taking one byte off the end is noticed, which shows that "data" was really found behind the
  // odd chunk. A reader that ignored the pad byte would look for the next id one byte too early.
  EXPECT_TRUE(media::is_truncated_wav(padded.substr(0, padded.size() - 1)));
  // Four bytes are too few to declare any length, so they are not called truncated.
  EXPECT_FALSE(media::is_truncated_wav("RIFF"));
}

// A tag may declare gigabytes in a file of a few hundred bytes; the library
// allocates and clears what is declared before it reads, so without the cap
// each probe of such a file would touch that much memory.
TEST_F(AudioImportTest, DeclaredTagSizesDoNotDriveMemory) {
  const std::string wav = test_wav();
  const std::size_t data = wav.find("data");
  // The explicit length of 16 covers "LIST", its size of four 0xff bytes, "INFO" and "ISFT". The
  // tag then claims 1.75 GiB while only the four letters "Lavf" follow.
  std::string list = std::string("LIST\xff\xff\xff\xffINFOISFT", 16);
  std::string size(4, '\0');
  set_le32(size, 0, 0x70000000u);  // 1.75 GiB
  list += size + "Lavf";
  std::string tagged = wav.substr(0, data) + list + wav.substr(data);
  set_le32(tagged, 4, static_cast<std::uint32_t>(tagged.size() - 8));
  // On Linux ru_maxrss is in KiB, so the result is in MiB. It is the highest use so far and never
  // falls, which is why memory already released still shows in the difference taken at the end.
  const auto peak_mb = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
  };
  const long before = peak_mb();
  for (int i = 0; i < 3; ++i) {
    auto from_memory = media::inspect_audio_bytes(tagged);
    auto from_file = media::inspect_audio_file(put("tagged.wav", tagged));
    // Whatever the reader makes of the rest, the answer is the probe's own.
    for (const auto* r : {&from_memory, &from_file})
      if (!*r) EXPECT_EQ(r->error().kind(), AppError::Kind::InvalidInput);
  }
  (void)media::audio_duration_us(put("tagged.wav", tagged));
  // A single clearing of the declared 1.75 GiB would raise the peak by about 1792 MiB, far past
  // this bound, while ordinary probing fits well below it.
  EXPECT_LT(peak_mb() - before, 256);
}

TEST_F(AudioImportTest, FileChecks) {
  const auto mp3 = put("voice.MP3", test_mp3());
  // The extension is matched without regard to case, and the check returns the size of the file in
  // bytes.
  EXPECT_EQ(media::check_audio_file(mp3).value_or(0), test_mp3().size());
  // ftruncate sets the length without writing any data, so files of 200 MiB cost next to no disk
  // space or time.
  const auto sparse = [this](const char* name, std::uint64_t size) {
    const fs::path path = files_.path() / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
    return path;
  };
  struct Case {
    fs::path path;
    const char* error;  // nullptr: passes
  };
  // The limit is inclusive: 200 * 1024 * 1024 = 209,715,200 bytes pass and one more is refused.
  // The message rounds that up to 200.1, so it does not claim that 200.0 exceeds 200. "limit.wav"
  // holds only zeros and passes, so this check does not look at the contents.
  const Case cases[] = {
      {files_.path(), "路径是目录，不是音频文件"},
      {files_.path() / "none.mp3", "音频文件不存在"},
      {put("voice.mp3.txt", "x"), "仅支持 mp3 / wav / m4a / aac / ogg / flac 音频"},
      {put("voice", "x"), "仅支持 mp3 / wav / m4a / aac / ogg / flac 音频"},
      {put("empty.wav", ""), "音频文件为空（0 字节）"},
      {sparse("limit.wav", 209'715'200), nullptr},
      {sparse("over.wav", 209'715'201), "音频文件过大（200.1 MiB，上限 200 MiB）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto r = media::check_audio_file(c.path);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().display(), std::string("参数无效: ") + c.error);
    } else {
      EXPECT_TRUE(r) << r.error().display();
    }
  }
  EXPECT_EQ(media::too_large_audio_message(300 * 1024 * 1024), "音频文件过大（300.0 MiB，上限 200 MiB）");
}

TEST_F(AudioImportTest, ImportStoresTheCopyUnderTheContentsExtensionAsAUserTask) {
  const auto shot = add_shot(SpokenShot().says("你好"));
  const auto src = put("录音.wav", test_mp3());
  // Blanks around the path are trimmed before the file is opened. The second import uses the same
  // timestamp and must get a "_2" in its name instead of replacing the first copy.
  auto first = media::import_shot_audio_file(services(), shot, "  " + src.string() + " ", "20240501100000");
  auto second = media::import_shot_audio_file(services(), shot, src.string(), "20240501100000");
  ASSERT_TRUE(first && second) << error_text(first) << error_text(second);
  const std::string folder = fmt::format("storyboard_audios/{}/{}/", work_, chapter_);
  EXPECT_EQ(*first->result_path, folder + fmt::format("shot_{}_20240501100000_import.mp3", shot));
  EXPECT_EQ(*second->result_path, folder + fmt::format("shot_{}_20240501100000_2_import.mp3", shot));
  EXPECT_EQ(first->status, "done");
  EXPECT_EQ(first->kind, "tts");
  // A finished task without a provider is how the user's own audio is told from generated speech;
  // the check on the latest media below relies on it.
  EXPECT_FALSE(first->provider_id);
  EXPECT_EQ(read_bytes(data_dir() / *second->result_path), test_mp3());
  EXPECT_TRUE(*shot_media::latest_done_is_user_media(db(), shot, "tts"));
  EXPECT_EQ(progress_events(), 0u);

  // Refused files leave nothing behind.
  const auto rows = task_count();
  auto bad = media::import_shot_audio_file(services(), shot, put("a.wav", test_wav().substr(0, 2000)).string(),
                                           "20240501100001");
  EXPECT_EQ(error_text(bad), std::string("参数无效: ") + kTruncated);
  EXPECT_EQ(error_text(media::import_shot_audio_file(services(), 999, src.string(), "x")),
            "未找到: 分镜 '999' 不存在");
  EXPECT_EQ(task_count(), rows);
  // The folder still holds the two copies made above, so the refused WAV was not copied before it
  // was checked.
  EXPECT_EQ(std::distance(fs::directory_iterator(data_dir() / folder), fs::directory_iterator()), 2);
}

TEST_F(AudioImportTest, ChapterImportLaysFilesOnShotsInOrder) {
  std::vector<std::int64_t> shots;
  for (int i = 0; i < 3; ++i) shots.push_back(add_shot(SpokenShot().says("句")));
  const auto good = put("a.mp3", test_mp3()).string();
  const auto aiff = put("b.wav", make_with_ffmpeg("b.aiff", sine(1))).string();
  nlohmann::json paths = {good, aiff, good, good, good};
  auto out = ok("import_chapter_audios",
                nlohmann::json{{"chapterId", chapter_}, {"srcPaths", paths}}.dump());
  // Files are paired with shots by position, and the two paths beyond the third shot get no entry.
  // The AIFF in second place uses up its shot: the third file goes to the third shot and does not
  // move up.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].dump(), fmt::format(R"({{"path":"{}","ok":true,"shot_id":{}}})", good, shots[0]));
  EXPECT_EQ(out[1].dump(),
            fmt::format(R"({{"path":"{}","ok":false,"error":"音频格式不受支持（识别为 AIFF），请转成 mp3 / wav / m4a / )"
                        R"(aac / ogg / flac 后再导入","shot_id":{}}})",
                        aiff, shots[1]));
  EXPECT_EQ(task_count(), 2);
  EXPECT_TRUE(text_of("SELECT result_path FROM media_task WHERE shot_id = ?1", shots[2]).ends_with("_2_import.mp3"));

  auto e = err("import_chapter_audios", fmt::format(R"({{"chapterId":{},"srcPaths":[]}})", chapter_));
  EXPECT_EQ(e["message"], "参数无效: 未选择任何音频文件");
  // Chapter 999 was never created. It is reported as a chapter without shots, not as one that is
  // missing.
  e = err("import_chapter_audios", nlohmann::json{{"chapterId", 999}, {"srcPaths", {good}}}.dump());
  EXPECT_EQ(e["message"], "参数无效: 本章还没有分镜，无法导入配音");
}

TEST_F(AudioImportTest, ProbeCommandReportsEachFileAndWritesNothing) {
  const auto mp3 = put("a.mp3", test_mp3()).string();
  const auto cut = put("cut.wav", test_wav().substr(0, 3000)).string();
  auto out = ok("probe_audio_files", nlohmann::json{{"paths", {" " + mp3, cut, "/nowhere/x.mp3"}}}.dump());
  ASSERT_EQ(out.size(), 3u);
  // The path comes back exactly as sent, with its leading blank, although the file was found
  // without it. A caller can thus match answers to its own list.
  EXPECT_EQ(out[0].dump(), fmt::format(R"({{"path":" {}","ok":true,"duration_ms":2500,"ext":"mp3"}})", mp3));
  EXPECT_EQ(out[1].dump(), fmt::format(R"({{"path":"{}","ok":false,"error":"{}"}})", cut, kTruncated));
  EXPECT_EQ(out[2]["error"], "音频文件不存在");
  // Probing an empty list is answered with an empty array, while importing one is refused.
  EXPECT_EQ(ok("probe_audio_files", R"({"paths":[]})"), nlohmann::json::array());

  const auto shot = add_shot(SpokenShot().says("你好"));
  auto task = ok("import_shot_audio", nlohmann::json{{"shotId", shot}, {"srcPath", mp3}}.dump());
  EXPECT_EQ(task["provider_id"], nullptr);
  EXPECT_EQ(task["status"], "done");
}

}  // namespace
}  // namespace scrivane::test
