#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "services/film/variants/variant_fingerprint.h"
#include "shared/digest.h"
#include "support/temp_dir.h"

namespace scrivane::film {
namespace {

namespace fs = std::filesystem;

// A file of `size` bytes (sparse beyond what is written).
void make_file(const fs::path& p, std::uint64_t size) {
  { std::ofstream(p, std::ios::binary).put('a'); }
  fs::resize_file(p, size);
}

// Overwrites one byte and puts the modification time back, so that only
// the content differs (the cache key stays the same, so the cache is
// bypassed by digesting a copy under a new name).
void poke(const fs::path& p, std::uint64_t offset) {
  auto when = fs::last_write_time(p);
  {
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.put('Z');
  }
  fs::last_write_time(p, when);
}

std::string digest_of_copy(const fs::path& p, const std::string& name, bool whole) {
  fs::path copy = p.parent_path() / name;
  fs::copy_file(p, copy, fs::copy_options::overwrite_existing);
  fs::last_write_time(copy, fs::last_write_time(p));
  return file_content_digest(copy, whole).value_or("<none>");
}

TEST(FileDigest, LargeFilesAreSampledFromBothEnds) {
  test::TempDir dir;
  const fs::path big = dir.path() / "clip.mp4";
  make_file(big, 20ull << 20);
  std::string before = digest_of_copy(big, "a.mp4", false);
  ASSERT_EQ(before.size(), 64u);

  poke(big, 10ull << 20);  // the unsampled middle
  EXPECT_EQ(digest_of_copy(big, "b.mp4", false), before);
  poke(big, 1000);  // inside the first MiB
  EXPECT_NE(digest_of_copy(big, "c.mp4", false), before);
  // Whole-content digests (background music) see every byte.
  EXPECT_EQ(digest_of_copy(big, "d.mp4", true), *sha256_file_hex(big));
}

TEST(FileDigest, EightMebibytesIsTheLastWholeSize) {
  test::TempDir dir;
  const fs::path at = dir.path() / "at.bin";
  make_file(at, 8388608);
  EXPECT_EQ(file_content_digest(at, false), sha256_file_hex(at));
  const fs::path over = dir.path() / "over.bin";
  make_file(over, 8388609);
  EXPECT_NE(file_content_digest(over, false), sha256_file_hex(over));
  EXPECT_EQ(file_content_digest(over, true), sha256_file_hex(over));
  // A middle edit of a small file counts.
  const fs::path small = dir.path() / "voice.mp3";
  make_file(small, 3u << 20);
  auto first = digest_of_copy(small, "v1.mp3", false);
  poke(small, 1500000);
  EXPECT_NE(digest_of_copy(small, "v2.mp3", false), first);

  EXPECT_FALSE(file_content_digest(dir.path(), false));
  EXPECT_FALSE(file_content_digest(dir.path() / "missing", false));
}

TEST(FileDigest, ACacheKnowsAFileByItsPathTimeAndSize) {
  test::TempDir dir;
  const fs::path clip = dir.path() / "clip.mp4";
  make_file(clip, 4096);
  DigestCache cache;
  const auto first = cache.digest(clip, false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first, file_content_digest(clip, false));
  poke(clip, 10);  // same time and size: answered from memory
  EXPECT_EQ(cache.digest(clip, false), first);
  EXPECT_NE(DigestCache().digest(clip, false), first);  // caches are not shared
  fs::last_write_time(clip, fs::last_write_time(clip) + std::chrono::seconds(1));
  EXPECT_EQ(cache.digest(clip, false), file_content_digest(clip, false));
  EXPECT_NE(cache.digest(clip, false), first);
  EXPECT_FALSE(cache.digest(dir.path(), false));
}

TEST(Fingerprint, JsonTextAndComponentHashes) {
  nlohmann::json v = {{"visual", 1}, {"audio", {"tts", nullptr}}, {"Z", "中\n"}};
  EXPECT_EQ(fingerprint_json_text(v), R"({"Z":"中\n","audio":["tts",null],"visual":1})");
  EXPECT_EQ(component_hash(nullptr), sha256_hex("null").substr(0, 12));
  EXPECT_EQ(component_hash(nullptr).size(), 12u);
}

FingerprintInputs two_shots(const fs::path& dir) {
  FingerprintInputs in;
  in.subtitle_style = "classic";
  for (int i = 0; i < 2; ++i) {
    FingerprintShot s;
    s.id = 10 + i;
    s.shot_type = "近景";
    s.dialogue = "  你好  ";
    s.narration = "旁白";
    s.picture = dir / "clip.mp4";
    in.shots.push_back(s);
  }
  in.shots[1].dialogue = " ";
  in.shots[1].narration = " ";
  return in;
}

TEST(Fingerprint, DocumentFollowsItsInputs) {
  test::TempDir dir;
  DigestCache digests;
  make_file(dir.path() / "clip.mp4", 4096);
  auto in = two_shots(dir.path());
  auto fp = compute_fingerprint(in, digests);
  EXPECT_EQ(fp.all.size(), 64u);
  EXPECT_EQ(compute_fingerprint(in, digests).stored_text(), fp.stored_text());
  const auto& shots = fp.parts["shots"];
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(shots[0]["id"], 10);
  EXPECT_EQ(shots[0]["text"], component_hash("你好"));
  EXPECT_EQ(shots[1]["text"], component_hash(""));  // blank texts still count with subtitles on
  EXPECT_EQ(shots[0]["type"], component_hash("近景"));
  EXPECT_EQ(shots[0]["audio"], component_hash(nullptr));
  EXPECT_EQ(fp.parts["transition"], component_hash(nlohmann::json::array({"fade", "0.300000"})));
  EXPECT_EQ(fp.parts["bgm"], component_hash(nullptr));
  auto stored = nlohmann::json::parse(fp.stored_text());
  EXPECT_TRUE(fp.stored_text().starts_with(R"({"all":")"));
  EXPECT_EQ(stored["v"], 2);

  // Dubbing replaces the shot type; subtitles off empty every text.
  auto dubbed = in;
  dubbed.shots[0].dubbing = dir.path() / "clip.mp4";
  dubbed.subtitle_style.reset();
  auto fp2 = compute_fingerprint(dubbed, digests);
  EXPECT_NE(fp2.all, fp.all);
  EXPECT_EQ(fp2.parts["shots"][0]["type"], component_hash(nullptr));
  EXPECT_NE(fp2.parts["shots"][0]["audio"], component_hash(nullptr));
  EXPECT_EQ(fp2.parts["shots"][1]["text"], component_hash(nullptr));
  EXPECT_EQ(fp2.parts["subtitle"], component_hash(nullptr));

  // One shot has no transition; reordering changes the digest and the parts' order.
  auto one = in;
  one.shots.pop_back();
  EXPECT_EQ(compute_fingerprint(one, digests).parts["transition"], component_hash(nullptr));
  auto swapped = in;
  std::swap(swapped.shots[0], swapped.shots[1]);
  auto fp3 = compute_fingerprint(swapped, digests);
  EXPECT_NE(fp3.all, fp.all);
  EXPECT_EQ(fp3.parts["shots"][0]["id"], 11);
}

TEST(Fingerprint, ShotChangeLabels) {
  auto h = [](const nlohmann::json& v) { return component_hash(v); };
  nlohmann::json a = {{"id", 1}, {"visual", "x"}, {"audio", "y"}, {"text", h("旧")}, {"type", "t"}};
  nlohmann::json b = {{"id", 1}, {"visual", "x2"}, {"audio", "y2"}, {"text", h(nullptr)}, {"type", "t"}};
  EXPECT_EQ(shot_change_labels(a, b, false), (std::vector<std::string>{"画面", "配音", "字幕文字"}));
  // Subtitles switched off already explain the text.
  EXPECT_EQ(shot_change_labels(a, b, true), (std::vector<std::string>{"画面", "配音"}));
  nlohmann::json c = {{"id", 1}, {"visual", "x"}};
  EXPECT_EQ(shot_change_labels(a, c, false), (std::vector<std::string>{"配音", "字幕文字", "景别（无配音时决定时长）"}));
}

}  // namespace
}  // namespace scrivane::film
