// What a package may bring: order numbers, stored names, the manifest's and
// the media's budgets, checked before a row is written.
#include "services/exports/package/package_support.h"

namespace scrivane::test {
namespace {

// Feeds the importer packages whose order numbers, stored names, sizes, checksums or compression
// methods are off, and checks which are refused whole and which lose just one item with a warning.
// Small edits go through a manifest and hand_package, while headers that disagree with their bytes
// are written with ZipWriter::add_raw. Most packages then go through import_file; the media limits
// are also tried by calling extract_package_media directly with a MediaBudget, whose counters show
// what was charged. A refusal must leave live_works unchanged, and a skipped medium must leave
// neither a file nor a path in its row.
TEST_F(PackageTest, OrderNumbersPastTheLimitAreRefusedAndNothingIsImported) {
  const auto work = make_work();
  const auto dest = exported(work, "order.zip", false);
  auto zip = ZipReader::open(dest);
  ASSERT_TRUE(zip);
  const auto manifest = OJson::parse(entry_text(*zip, "manifest.json"));
  const auto works = live_works();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char *list, *key;
    std::int64_t value;
    std::string text;
  };
  // The third case is the nearest miss, 1000000001 against a limit of 1000000000. The others use
  // the two ends of int64, which the importer must compare and print without wrapping. Both
  // order_index and shot_no are tried on shots, because the message names the field differently.
  const Case cases[] = {
      {"chapters", "order_index", kMax, "排序序号 9223372036854775807 超出范围：须在 -1000000000 到 1000000000 之间"},
      {"timeline", "order_index", kMin, "排序序号 -9223372036854775808 超出范围：须在 -1000000000 到 1000000000 之间"},
      {"storyboard_shots", "order_index", 1'000'000'001,
       "排序序号 1000000001 超出范围：须在 -1000000000 到 1000000000 之间"},
      {"storyboard_shots", "shot_no", kMax, "镜号 9223372036854775807 超出范围：须在 -1000000000 到 1000000000 之间"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + "." + c.key);
    // Each case starts from the untouched manifest. Otherwise the bad value of an earlier case
    // would still be there and could be the one that gets reported.
    auto m = manifest;
    // Index 0 below needs a row that the export really wrote; on an empty list the bad value would
    // land in a made-up one.
    ASSERT_FALSE(m[c.list].empty());
    m[c.list][0][c.key] = c.value;
    auto r = import_file(hand_package(std::string(c.list) + "-" + c.key + ".zip", m));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "参数无效: " + c.text);
    EXPECT_EQ(live_works(), works);
  }
}

// A stored path with parent steps is still matched to its entry, but only its last part is used
// for the new file. "../../x.png" becomes 00000_x.png in the folder of the new work, the digits
// being the running number of the medium.
TEST_F(PackageTest, StoredNamesCannotLeaveTheWorksMediaFolder) {
  auto m = minimal_manifest();
  m["project"]["cover_path"] = "../../x.png";
  // "scene" is not among the five kinds an ignore may point at. The record is dropped with a
  // warning that gives its old id and term, and the import still succeeds.
  m["compliance_ignores"] = OJson::array({OJson{{"id", 5}, {"project_id", 9}, {"target_kind", "scene"},
                                                 {"target_id", 1}, {"term", "最"}, {"reason_code", "g5_goal"}}});
  const auto src = hand_package("slip.zip", m, {{"media/../../x.png", test_picture()}});
  auto r = import_file(src);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->warnings, std::vector<std::string>{"合规忽略记录（原 id 5，词「最」）没有导入，这一处在新作品里会照常提示："
                                                  "忽略对象类型「scene」无效，只能是 shot / chapter / project / product / point"});
  const auto cover = text_of("SELECT cover_path FROM project WHERE id = ?1", r->project_id);
  EXPECT_EQ(cover, fmt::format("imported_media/{}/00000_x.png", r->project_id));
  EXPECT_EQ(read_file_bytes((data_dir() / cover).string()), test_picture());
  // Two steps up from imported_media would end here, in the folder above the data directory.
  EXPECT_FALSE(std::filesystem::exists(data_dir().parent_path() / "x.png"));
  EXPECT_EQ(r->media, 1u);
}

TEST_F(PackageTest, ManifestBudgetsAndBrokenEntries) {
  const std::string json = minimal_manifest().dump();
  // Writes a package with one manifest entry whose method, CRC and size are recorded as given,
  // even where they disagree with the bytes.
  auto raw_package = [&](const std::string& name, std::uint16_t method, std::uint32_t crc, std::uint64_t size,
                         const std::string& bytes) {
    const auto path = path_of(name);
    auto w = ZipWriter::create(path, 0);
    // These are EXPECT because ASSERT returns without a value, which does not compile in a lambda
    // that returns the path.
    EXPECT_TRUE(w->add_raw("manifest.json", method, crc, size, bytes));
    EXPECT_TRUE(w->finish());
    return path;
  };
  const auto deflated = *deflate_raw(json, 6);
  // The first case declares 256 * 1024 * 1024 + 1 = 268435457 bytes over a tiny stream, so the
  // declared size alone causes the refusal. Both sizes round to 256.00 MB, which is why the
  // message needs the byte counts too. A manifest stored with an unknown method is reported as
  // missing, and the format name must match exactly, so one leading space is enough to fail it.
  const struct {
    const char* what;
    std::string path;
    std::string message;
  } cases[] = {
      {"declared one byte over", raw_package("big.zip", kZipDeflate, zip_crc32(0, json), 268435457, deflated),
       "参数无效: 工程包 manifest.json 声明解压后 268435457 字节 ≈ 256.00 MB，超过上限 268435456 字节 ≈ 256.00 "
       "MB，已拒绝导入"},
      {"unknown method", raw_package("ppmd.zip", 98, zip_crc32(0, json), json.size(), json),
       "参数无效: 不是有效的工程包（缺 manifest.json）"},
      {"wrong format", hand_package("fmt.zip", [&] { auto m = minimal_manifest(); m["format"] = " scrivane-project"; return m; }()),
       "参数无效: 不是 Scrivane 工程包"},
      {"not a zip", file("plain.zip", "hello").string(), ""},
      {"random bytes", file("noise.zip", std::string(4096, '\x5a')).string(),
       "参数无效: 打开工程包失败: 不是 zip 文件或已损坏"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = import_file(c.path);
    ASSERT_FALSE(r);
    // An empty message in the table means that only the start of the error is fixed. The
    // comparison uses text(), which lacks the "参数无效: " that display() puts in front.
    if (!c.message.empty()) EXPECT_EQ(r.error().display(), c.message);
    else EXPECT_TRUE(r.error().text().starts_with("打开工程包失败: ")) << r.error().display();
  }
  // The CRC is checked: the manifest's bytes reach the reader whole, then
  // the mismatch fails the parse.
  auto crc = import_file(raw_package("crc.zip", kZipDeflate, zip_crc32(0, json) ^ 1, json.size(), deflated));
  ASSERT_FALSE(crc);
  EXPECT_NE(crc.error().text().find("CRC-32"), std::string::npos) << crc.error().display();
  // This test makes no work of its own, so zero covers the table's packages as well as the last
  // one.
  EXPECT_EQ(live_works(), 0);
}

TEST_F(PackageTest, AManifestThatInflatesPastTheCapIsRefused) {
  // A small cap stands in for 256 MiB: valid JSON padded with white space,
  // declared small; exactly the cap reads, one byte more does not.
  constexpr std::uint64_t cap = 100000;
  set_manifest_cap_for_tests(cap);
  std::string json = minimal_manifest().dump();
  for (const std::uint64_t size : {cap, cap + 1}) {
    SCOPED_TRACE(size);
    // The first pass pads the manifest to 100000 bytes and the second adds a single space to that.
    // White space after the closing brace keeps the JSON valid, so the size is all that differs
    // between the passes.
    json.resize(size, ' ');
    const auto path = path_of(fmt::format("bomb{}.zip", size));
    auto w = ZipWriter::create(path, 0);
    // The entry declares 100 bytes, far below the cap, so only counting the bytes as they inflate
    // can catch the excess. The CRC is that of the padded text, which keeps a checksum error from
    // hiding the result.
    ASSERT_TRUE(w->add_raw("manifest.json", kZipDeflate, zip_crc32(0, json), 100, *deflate_raw(json, 6)));
    ASSERT_TRUE(w->finish());
    auto r = import_file(path);
    if (size == cap) {
      EXPECT_TRUE(r) << r.error().display();
    } else {
      ASSERT_FALSE(r);
      // 100000 / 1048576 is about 0.095, shown as 0.10 MB.
      EXPECT_EQ(r.error().text(), "工程包 manifest.json 实际解压后，超过上限 100000 字节 ≈ 0.10 MB，已拒绝导入");
    }
  }
  set_manifest_cap_for_tests(0);
}

TEST_F(PackageTest, MediaBudgetsAndDamagedMedia) {
  auto m = minimal_manifest();
  // The manifest names two media, a cover and a portrait. The blocks below damage the cover and,
  // where they import, keep the portrait whole to show that one bad file does not stop the other.
  m["project"]["cover_path"] = "project_covers/c.png";
  m["characters"] = OJson::array({OJson{{"id", 1}, {"project_id", 9}, {"name", "甲"}, {"role", ""}, {"one_liner", ""},
                                        {"appearance", ""}, {"personality", ""}, {"relations", ""}, {"traits", OJson::array()},
                                        {"notes", ""}, {"ref_image_path", "character_refs/r.png"}, {"seed", nullptr},
                                        {"lora_tag", nullptr}, {"image_prompt", ""}, {"voice_id", ""}, {"voice_style", ""},
                                        {"created_at", "t"}, {"updated_at", "t"}}});
  const std::string& bytes = test_picture();
  // A cover whose CRC does not match: a warning, not counted, no file.
  {
    const auto path = path_of("crc.zip");
    auto w = ZipWriter::create(path, 0);
    ASSERT_TRUE(w->add("manifest.json", kZipDeflate, m.dump()));
    // Flipping one bit of the true CRC guarantees a mismatch while size and bytes stay right.
    ASSERT_TRUE(w->add_raw("media/project_covers/c.png", kZipStored, zip_crc32(0, bytes) ^ 1, bytes.size(), bytes));
    ASSERT_TRUE(w->add("media/character_refs/r.png", kZipStored, bytes));
    ASSERT_TRUE(w->finish());
    auto r = import_file(path);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->media, 1u);
    ASSERT_EQ(r->warnings.size(), 1u);
    EXPECT_TRUE(r->warnings[0].starts_with("工程包里的媒体 \"project_covers/c.png\" 没有导入")) << r->warnings[0];
    EXPECT_EQ(text_of("SELECT cover_path FROM project WHERE id = ?1", r->project_id), "<null>");
    // The portrait is 00001 although it is the only file written: the failed cover had already
    // used up number 0.
    EXPECT_EQ(text_of("SELECT ref_image_path FROM character WHERE project_id = ?1", r->project_id),
              fmt::format("imported_media/{}/00001_r.png", r->project_id));
    EXPECT_FALSE(std::filesystem::exists(data_dir() / fmt::format("imported_media/{}/00000_c.png", r->project_id)));
  }
  // A media entry that inflates past its declared size stops one byte past
  // that size and is refused with a warning, whatever the caps leave room for.
  {
    const auto path = path_of("media_bomb.zip");
    const std::string big(5000, 'a');
    auto w = ZipWriter::create(path, 0);
    ASSERT_TRUE(w->add("manifest.json", kZipDeflate, m.dump()));
    ASSERT_TRUE(w->add_raw("media/project_covers/c.png", kZipDeflate, zip_crc32(0, big), 10, *deflate_raw(big, 6)));
    ASSERT_TRUE(w->add("media/character_refs/r.png", kZipStored, bytes));
    ASSERT_TRUE(w->finish());
    auto zip = ZipReader::open(path);
    ASSERT_TRUE(zip);
    // The entry declares 10 bytes and holds 5000. That is also more than the cap of 1000, yet both
    // rounds must report the declared size, since reading stops at byte 11, before either cap
    // matters.
    for (std::uint64_t per_file_cap : {std::uint64_t{1000}, MediaBudget{}.per_file_cap}) {
      // A new budget for each round starts the file number and the counters at zero, which the
      // checks below rely on.
      MediaBudget budget;
      budget.per_file_cap = per_file_cap;
      std::vector<std::string> warnings;
      auto r = extract_package_media(*zip, "project_covers/c.png", data_dir(), 77, budget, warnings);
      ASSERT_TRUE(r) << r.error().text();
      // The outer result is a success and the inner value is false: the medium was skipped, and
      // the caller may go on. A broken cap gives an error instead, as the next block shows.
      EXPECT_FALSE(*r);
      EXPECT_EQ(warnings, (std::vector<std::string>{
                              "工程包里的媒体 \"project_covers/c.png\" 解压后超过条目声明的 10 字节 ≈ 0.00 MB，已跳过该文件"}));
      EXPECT_EQ(budget.extracted, 0u);
      EXPECT_EQ(budget.failed, 1u);
      EXPECT_FALSE(std::filesystem::exists(data_dir() / "imported_media/77/00000_c.png"));
    }
    // The whole import goes on without that file.
    auto imported = import_file(path);
    ASSERT_TRUE(imported) << imported.error().display();
    EXPECT_EQ(imported->media, 1u);
    // The first block left a work of the same title on the shelf, so this import also earns the
    // note about a copy. own_warnings leaves that out.
    const auto warnings = own_warnings(*imported);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("解压后超过条目声明的 10 字节"), std::string::npos) << warnings[0];
    EXPECT_EQ(text_of("SELECT cover_path FROM project WHERE id = ?1", imported->project_id), "<null>");
  }
  {
    const auto path = path_of("media_bomb_small.zip");
    const std::string big(5000, 'a');
    auto w = ZipWriter::create(path, 0);
    ASSERT_TRUE(w->add("manifest.json", kZipDeflate, m.dump()));
    ASSERT_TRUE(w->add_raw("media/project_covers/c.png", kZipDeflate, zip_crc32(0, big), 10, *deflate_raw(big, 6)));
    ASSERT_TRUE(w->finish());
    auto zip = ZipReader::open(path);
    ASSERT_TRUE(zip);
    std::vector<std::string> warnings;
    MediaBudget budget;
    // With a cap of 9, the declared 10 bytes are already too many. Here the call fails outright,
    // where a wrong declaration only led to a skip.
    budget.per_file_cap = 9;
    auto r = extract_package_media(*zip, "project_covers/c.png", data_dir(), 77, budget, warnings);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "工程包里的媒体 \"project_covers/c.png\" 声明解压后 10 字节 ≈ 0.00 MB，超过单个媒体上限 9 "
                                "字节 ≈ 0.00 MB，已拒绝导入");
    budget = MediaBudget{};
    // A running number of 100000 no longer fits the five digits of the file names, and the name
    // asked for ends in "..". With no such entry in the package, the call must still return false
    // and not an error.
    budget.seq = 100000;
    r = extract_package_media(*zip, "a\\..", data_dir(), 77, budget, warnings);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);  // no such entry
  }
}

}  // namespace
}  // namespace scrivane::test
