// Project packages: the file an export writes, the work an import makes of
// it, the size budgets and the roll-back of a failed import.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "services/exports/exports_support.h"
#include "services/exports/novel/novel_export.h"
#include "services/exports/package/package_export.h"
#include "services/exports/package/package_budget.h"
#include "services/exports/package/package_import.h"
#include "services/exports/package/package_media.h"
#include "services/exports/package/unfinished_imports.h"
#include "services/works/project.h"
#include "services/zip/zip_codecs.h"
#include "services/zip/zip_container.h"
#include "support/media_fixtures.h"

namespace scrivane::test {
namespace {

using namespace scrivane::exports;
using namespace scrivane::zip;
using OJson = nlohmann::ordered_json;

// The manifest's key order is part of what the tests compare. Iterating an ordered_json yields
// keys in document order, so the returned list can be matched against a literal one, and back() is
// the key written last.
std::vector<std::string> keys_of(const OJson& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

// The lookup failure is reported with the entry's name and the function returns an empty string,
// so one absent entry shows up as a plain mismatch in the caller and the rest of the test still
// runs.
std::string entry_text(const ZipReader& zip, std::string_view name) {
  const ZipEntry* e = zip.find(name);
  EXPECT_TRUE(e) << name;
  if (!e) return {};
  auto src = zip.open_entry(*e);
  EXPECT_TRUE(src);
  std::string out;
  char buf[8192];
  while (true) {
    auto n = (*src)->read(buf, sizeof buf);
    EXPECT_TRUE(n) << n.error().display();
    // Zero bytes means the end of the entry. A failed read has been reported by the line above,
    // and leaving here as well stops the loop from asking the same broken stream again.
    if (!n || *n == 0) return out;
    out.append(buf, *n);
  }
}

class PackageTest : public ExportsTest {
 protected:
  void TearDown() override {
    // An empty function removes the injected failure, and a cap of 0 puts the normal manifest
    // limit back. Both settings live outside the fixture, so without this a test that returned
    // early would change the imports of those after it.
    set_package_import_fault_for_tests({});
    set_manifest_cap_for_tests(0);
    ExportsTest::TearDown();
  }

  std::filesystem::path data_dir() { return app().data_dir(); }

  // The path is relative to the data folder, in the same form as the path columns of the rows, so
  // one text serves for the row and for its file.
  void media_file(const std::string& rel, const std::string& bytes) { write_bytes(data_dir() / rel, bytes); }

  // A work with two chapters, a character, a shot of each source kind, a
  // candidate, tasks, a film, a variant and a bound product with a point.
  std::int64_t make_work() {
    // The export test relies on two details here: the padded music path must still lead to
    // media/project_bgm/m.mp3, and the integer volume 1 must come out as 1.0.
    const auto work = insert(
        "INSERT INTO project (title, genre, cover_path, bgm_path, bgm_volume) VALUES ('雨夜', '悬疑', "
        "'project_covers/1/c.png', ' project_bgm/m.mp3 ', 1)");
    const auto product = insert("INSERT INTO product (name, risk_level) VALUES ('灯', 'normal')");
    const auto point = insert("INSERT INTO product_point (product_id, text, kind) VALUES (?1, '很亮', 'feature')", product);
    exec("UPDATE project SET product_id = ?1 WHERE id = ?2", product, work);
    const auto ch1 = insert("INSERT INTO chapter (project_id, title, content, word_count, order_index, summary) "
                            "VALUES (?1, '第一章', '正文一', 3, 0, ' 摘要 ')", work);
    const auto ch2 = insert("INSERT INTO chapter (project_id, title, content, word_count, order_index) "
                            "VALUES (?1, '第二章', '正文二', 3, 1)", work);
    insert("INSERT INTO character (project_id, name, traits, ref_image_path) VALUES (?1, '林夜', '[\"冷\"]', "
           "'character_refs/1/l.png')", work);
    insert("INSERT INTO worldbuilding (project_id, category, term) VALUES (?1, '地点', '旧城')", work);
    insert("INSERT INTO timeline (project_id, time_label, event, related_chapter_id) VALUES (?1, '夜', '雨', ?2)", work, ch1);
    const auto ai_shot = add_test_shot({.project_id = work, .chapter_id = ch1, .scene = "巷口", .status = "done",
                                        .image_path = "storyboard_images/1/a.png", .point_id = point});
    // This shot differs from the first in ways the export treats apart: its source is "user",
    // which moves that key in the manifest, and its path uses backslashes, which stay in the
    // manifest but become slashes in the entry name.
    const auto user_shot = add_test_shot({.project_id = work, .chapter_id = ch2, .shot_no = 2, .scene = "屋内",
                                          .source = "user", .image_path = "storyboard_images\\1\\b.png"});
    // The candidate names the same file as the shot above, so the package should hold that picture
    // once.
    insert("INSERT INTO shot_image (shot_id, path, source) VALUES (?1, 'storyboard_images/1/a.png', 'ai')", ai_shot);
    insert("INSERT INTO compliance_ignore (project_id, target_kind, target_id, field, term, reason_code) VALUES "
           "(?1, 'shot', ?2, 'narration', '最好', 'g5_goal')", work, ai_shot);
    insert("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES (?1, 'video', 'done', "
           "'storyboard_videos/1/v.mp4')", ai_shot);
    // The result path is two spaces on a failed task. It counts as no path, and the task does not
    // reach the manifest.
    insert("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES (?1, 'tts', 'failed', '  ')", user_shot);
    // Three values have to change on import: the opening shot's id is one of this database, the
    // inherited music has to be tied to a file, and the seed of -5 is negative, which the import
    // maps to a positive number.
    const auto variant = insert(
        "INSERT INTO film_variant (project_id, chapter_id, name, params, seed) VALUES (?1, ?2, '快剪', ?3, -5)", work, ch1,
        std::string(R"({"version":1,"opening_shot_id":)") + std::to_string(ai_shot) + R"(,"bgm":{"mode":"inherit"}})");
    insert("INSERT INTO film_task (project_id, chapter_id, status, result_path) VALUES (?1, ?2, 'done', "
           "'storyboard_films/1/f.mp4')", work, ch1);
    insert("INSERT INTO film_task (project_id, chapter_id, status, result_path, variant_id, input_fingerprint) VALUES "
           "(?1, ?2, 'done', 'storyboard_films/1/g.mp4', ?3, 'fp')", work, ch1, variant);
    insert("INSERT INTO film_task (project_id, chapter_id, status) VALUES (?1, ?2, 'failed')", work, ch2);
    // There are eight distinct files, which is the media count a full round trip reports. Pictures
    // need real image bytes to pass the import's check; the others hold a text with their own path
    // and are not decoded.
    for (const char* rel : {"project_covers/1/c.png", "project_bgm/m.mp3", "character_refs/1/l.png",
                            "storyboard_images/1/a.png", "storyboard_images/1/b.png", "storyboard_videos/1/v.mp4",
                            "storyboard_films/1/f.mp4", "storyboard_films/1/g.mp4"})
      media_file(rel, std::string_view(rel).ends_with(".png") ? test_picture() : std::string("bytes of ") + rel);
    return work;
  }

  Result<void> export_work(std::int64_t work, const std::string& dest, bool media) {
    return write_project_package(services(), work, dest, media, "2026-12-17 10:00:00");
  }
  Result<PackageImportResult> import_file(const std::string& src) {
    return import_project_package_zip(services(), src);
  }

  // A package written by hand: the manifest and any extra entries.
  std::string hand_package(const std::string& name, const OJson& manifest,
                           const std::vector<std::pair<std::string, std::string>>& media = {}) {
    // Unlike an export, this writes whatever manifest it is handed, which lets a test change one
    // field and keep everything else valid. finish() must come before the path is used, since a
    // zip's directory is written at its end.
    const auto path = path_of(name);
    auto w = ZipWriter::create(path, 0);
    EXPECT_TRUE(w->add("manifest.json", kZipDeflate, manifest.dump()));
    for (const auto& [entry, bytes] : media) EXPECT_TRUE(w->add(entry, kZipStored, bytes));
    EXPECT_TRUE(w->finish());
    return path;
  }

  static OJson minimal_manifest() {
    // The id 9 belongs to the package alone: an import gives the work a new id, and rows added to
    // this manifest refer to 9. The lists of chapters, shots and so on may be absent, as the
    // import of this manifest unchanged shows.
    OJson project = {{"id", 9},          {"title", "包"},       {"genre", ""},       {"summary", ""},
                     {"word_goal", 0},   {"status", "草稿"},    {"cover_path", nullptr}, {"art_style", ""},
                     {"style_prompt", ""}, {"style_sample", ""}, {"bgm_path", nullptr}, {"bgm_volume", 0.2},
                     {"content_type", "novel"}, {"word_count", 0}, {"chapter_count", 0}, {"created_at", "t"},
                     {"updated_at", "t"}};
    return {{"format", "scrivane-project"}, {"version", 1}, {"project", project}};
  }

  // Deleted rows are left out because a failed import may leave its work behind marked as deleted.
  // An unchanged count therefore means no new work on the shelf, not that no row was written.
  std::int64_t live_works() { return int_of("SELECT COUNT(*) FROM project WHERE deleted_at IS NULL"); }

  // A work imported beside its own original says so last.
  static std::string copy_note(const std::string& title) {
    return "书架上已有同名作品「" + title + "」，这次导入另加了一份副本，原来的作品没有改动";
  }
  // The warnings of the import itself, without that note.
  static std::vector<std::string> own_warnings(const PackageImportResult& r) {
    // A test that imports the same title more than once gets the copy note from the second time
    // on. Dropping it lets such a test compare just the warnings about the package's content.
    std::vector<std::string> out;
    for (const auto& w : r.warnings)
      if (!w.starts_with("书架上已有同名作品「")) out.push_back(w);
    return out;
  }
};

// The package is read back with ZipReader and checked twice, as a list of entries and as a
// manifest. The work has three film rows, two media tasks and a picture used twice, so the
// expected lists also prove what is left out or merged.
TEST_F(PackageTest, ExportWritesTheManifestFirstAndTheMediaStored) {
  const auto work = make_work();
  const auto dest = path_of("out.zip");
  ASSERT_TRUE(export_work(work, dest, true));
  auto zip = ZipReader::open(dest);
  ASSERT_TRUE(zip) << zip.error().display();
  const auto& entries = zip->entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].name, "manifest.json");
  EXPECT_EQ(entries[0].method, kZipDeflate);
  std::vector<std::string> names;
  // The loop starts at 1 because entry 0 is the manifest, the one entry that is deflated.
  for (std::size_t i = 1; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].method, kZipStored) << entries[i].name;
    names.push_back(entries[i].name);
  }
  // The upper 16 bits of a zip entry's external attributes hold the Unix mode. Octal 0100644 is a
  // regular file that its owner may write and others may read.
  for (const auto& e : entries) EXPECT_EQ(e.external_attributes >> 16, 0100644u) << e.name;
  // Collection order; the candidate repeats the shot's picture; the failed
  // task's blank path and the failed film are left out; the work's music
  // comes along because the variant inherits it.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "media/project_covers/1/c.png", "media/character_refs/1/l.png", "media/storyboard_images/1/a.png",
                       "media/storyboard_images/1/b.png", "media/storyboard_videos/1/v.mp4",
                       "media/storyboard_films/1/g.mp4", "media/storyboard_films/1/f.mp4", "media/project_bgm/m.mp3"}));
  EXPECT_EQ(entry_text(*zip, "media/storyboard_images/1/b.png"), test_picture());

  const std::string text = entry_text(*zip, "manifest.json");
  EXPECT_NE(text.find("\"title\": \"雨夜\""), std::string::npos);  // pretty, unescaped
  EXPECT_NE(text.back(), '\n');
  const auto m = OJson::parse(text);
  EXPECT_EQ(keys_of(m), (std::vector<std::string>{"format", "version", "exported_at", "include_media", "project",
                                                  "chapters", "characters", "worldbuilding", "timeline",
                                                  "storyboard_shots", "media_tasks", "film_tasks", "shot_images",
                                                  "products", "product_points", "compliance_ignores",
                                                  "film_variants"}));
  // The dumped text is compared, since a comparison of numbers would also accept the integer 1
  // that the row was given.
  EXPECT_EQ(m["project"]["bgm_volume"].dump(), "1.0");
  EXPECT_EQ(keys_of(m["project"]).back(), "product_id");
  const auto& ai = m["storyboard_shots"][0];
  // The place of "source" depends on its value. For the AI shot it comes last, right after
  // "point_id"; for the user's shot it stands directly before "image_path", which the index of
  // "image_path" minus one checks.
  EXPECT_EQ(keys_of(ai).back(), "source");
  EXPECT_EQ(keys_of(ai)[keys_of(ai).size() - 2], "point_id");
  const auto user_keys = keys_of(m["storyboard_shots"][1]);
  EXPECT_EQ(user_keys[std::find(user_keys.begin(), user_keys.end(), "image_path") - user_keys.begin() - 1], "source");
  EXPECT_EQ(m["storyboard_shots"][1]["image_path"], "storyboard_images\\1\\b.png");  // as stored
  // Two media tasks were inserted and one is written, as the failed one has a blank path. Of the
  // three film tasks, the failed one without a path is dropped and two remain.
  EXPECT_EQ(m["media_tasks"].size(), 1u);
  EXPECT_EQ(m["film_tasks"].size(), 2u);
  // Valid JSON in the params column is embedded as an object, not as a quoted string. Text that
  // does not parse is kept as a string, which the next test covers.
  EXPECT_TRUE(m["film_variants"][0]["params"].is_object());
}

// Leaving out the media changes the entries and the include_media flag, but not the rows: the
// paths stay in the manifest. An importer therefore has to expect paths whose files did not come
// along.
TEST_F(PackageTest, ExportWithoutMediaHoldsOnlyTheManifest) {
  const auto work = make_work();
  // Params that are no JSON must not fail the export. They go into the manifest as a plain string,
  // so the text is not lost.
  exec("UPDATE film_variant SET params = 'not json'");
  const auto dest = path_of("data.zip");
  ASSERT_TRUE(export_work(work, dest, false));
  auto zip = ZipReader::open(dest);
  ASSERT_TRUE(zip);
  ASSERT_EQ(zip->entries().size(), 1u);
  const auto m = OJson::parse(entry_text(*zip, "manifest.json"));
  EXPECT_FALSE(m["include_media"].get<bool>());
  EXPECT_EQ(m["project"]["cover_path"], "project_covers/1/c.png");
  EXPECT_EQ(m["film_variants"][0]["params"], "not json");
  EXPECT_FALSE(std::filesystem::exists(dest + ".partial"));
}

// The names in the export folder, hidden ones included.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Three failures are tried: a work that does not exist, a destination that cannot be replaced and
// a folder that is missing. After the first two the folder is inspected, so both the earlier file
// and any temporary file left over would show.
TEST_F(PackageTest, ExportFailuresLeaveTheEarlierFileAndNothingOfTheirOwn) {
  const auto work = make_work();
  const auto dest = path_of("keep.zip");
  const std::filesystem::path folder = std::filesystem::path(dest).parent_path();
  // The earlier file has known bytes and mode 0600. The bytes prove that a failed export did not
  // touch it, and the mode is compared again after the successful export at the end.
  write_bytes(dest, "earlier");
  ::chmod(dest.c_str(), 0600);
  auto missing = export_work(9999, dest, true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "未找到: 作品 '9999' 不存在");
  EXPECT_EQ(read_file_bytes(dest), "earlier");
  // A failure at the last step, the name taken by a folder: the package
  // written goes again.
  std::filesystem::create_directories(path_of("busy.zip") + "/inside");
  // The folder is not empty, so a rename cannot replace it. This makes the export fail after the
  // package has been written, when there is a temporary file to clear away.
  auto blocked = export_work(work, path_of("busy.zip"), true);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind(), AppError::Kind::Io);
  // The listing includes hidden names, so a temporary file left by the failed export would appear
  // here as a third name.
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"busy.zip", "keep.zip"}));
  ASSERT_TRUE(export_work(work, dest + ".dir/none.zip", true).error().kind() == AppError::Kind::Io);
  // A replaced file keeps its mode: a private one stays private.
  ASSERT_TRUE(export_work(work, dest, true));
  EXPECT_TRUE(ZipReader::open(dest));
  struct stat st {};
  ASSERT_EQ(::stat(dest.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A killed export leaves its file under a hidden name of this program's own;
// the next export to the folder removes such files of processes that are
// gone, and nothing else: not a live process's, not a link, not a user's
// file of a similar name.
TEST_F(PackageTest, TheNextExportRemovesWhatKilledExportsLeft) {
  const auto work = make_work();
  const std::filesystem::path folder = std::filesystem::path(path_of("a.zip")).parent_path();
  // The child exits at once and waitpid reaps it. Reaping matters: until then the process id still
  // exists as a zombie and would look alive, and the file named after it would not count as left
  // behind.
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string left = fmt::format(".scrivane-export-{}-00000000000000a3.tmp", dead);
  // The parent process is running and is not this one, so its id stands for another program's
  // export still at work.
  const std::string live = fmt::format(".scrivane-export-{}-00000000000000a0.tmp", ::getppid());
  write_bytes(folder / left, "half a package");
  write_bytes(folder / live, "another program's export");
  write_bytes(folder / ".scrivane-export-notes.tmp", "the user's");
  write_bytes(path_of("victim.txt"), "keep");
  // The link bears a dead process's id, so its name alone would make it a candidate for removal.
  // Both the link and the file it points to must remain, which the listing and the final read
  // check.
  std::filesystem::create_symlink(path_of("victim.txt"), folder / fmt::format(".scrivane-export-{}-00000000000000a4.tmp", dead));
  ASSERT_TRUE(export_work(work, path_of("a.zip"), false));
  std::vector<std::string> kept{".scrivane-export-notes.tmp", live, fmt::format(".scrivane-export-{}-00000000000000a4.tmp", dead),
                                "a.zip", "victim.txt"};
  // The process ids in these names differ from run to run, so their order is not known in advance.
  // Sorting here matches the sorted result of names_in.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(folder), kept);
  EXPECT_EQ(read_file_bytes(path_of("victim.txt")), "keep");
}

// The old and new work live in the same database, so row counts can be compared table by table.
// Ids must differ, and each reference between rows has to point into the new work, not back to the
// original.
TEST_F(PackageTest, ExportThenImportGivesANewWorkWithEveryRow) {
  const auto work = make_work();
  const auto dest = path_of("round.zip");
  ASSERT_TRUE(export_work(work, dest, true));
  auto r = import_file(dest);
  ASSERT_TRUE(r) << r.error().display();
  const auto id = r->project_id;
  EXPECT_NE(id, work);
  EXPECT_EQ(r->title, "雨夜");
  for (const char* table : {"chapter", "character", "worldbuilding", "timeline", "storyboard_shot", "film_variant"}) {
    const auto sql = fmt::format("SELECT COUNT(*) FROM {} WHERE project_id = ?1 AND deleted_at IS NULL", table);
    EXPECT_EQ(int_of(sql, id), int_of(sql, work)) << table;
  }
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM shot_image i JOIN storyboard_shot s ON s.id = i.shot_id WHERE s.project_id = ?1", id), 2);
  // The expected counts are those of the manifest, not of the original tables: the failed media
  // task and the failed film never left the source work.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM media_task t JOIN storyboard_shot s ON s.id = t.shot_id WHERE s.project_id = ?1", id), 1);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM film_task WHERE project_id = ?1 AND status = 'done'", id), 2);
  EXPECT_EQ(r->chapters, 2u);
  EXPECT_EQ(r->shots, 2u);
  EXPECT_EQ(r->media, 8u);
  EXPECT_EQ(r->warnings, std::vector<std::string>{copy_note("雨夜")});

  const auto cover = text_of("SELECT cover_path FROM project WHERE id = ?1", id);
  // An imported file is named by a five-digit running number and its own last name, in a folder
  // for the new work. The cover is collected first, hence 00000_c.png.
  EXPECT_EQ(cover, fmt::format("imported_media/{}/00000_c.png", id));
  EXPECT_EQ(read_file_bytes((data_dir() / cover).string()), test_picture());
  // The two texts of a.png (shot and candidate) make one file.
  EXPECT_EQ(int_of("SELECT COUNT(DISTINCT path) FROM shot_image i JOIN storyboard_shot s ON s.id = i.shot_id WHERE "
                   "s.project_id = ?1",
                   id),
            2);
  // The chapter was stored with a space on each side of its summary, and the import trims them.
  EXPECT_EQ(text_of("SELECT summary FROM chapter WHERE project_id = ?1 AND order_index = 0", id), "摘要");
  // The import makes its own product and does not link to the existing one of the same name. The
  // join then checks that the shot's selling point belongs to that new product.
  const auto new_product = int_of("SELECT product_id FROM project WHERE id = ?1", id);
  EXPECT_NE(new_product, int_of("SELECT product_id FROM project WHERE id = ?1", work));
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM storyboard_shot s JOIN product_point p ON p.id = s.point_id WHERE "
                   "s.project_id = ?1 AND p.product_id = ?2",
                   id, new_product),
            1);
  const auto params = OJson::parse(text_of("SELECT params FROM film_variant WHERE project_id = ?1", id));
  // The first shot of the new work replaces the old id in the params. Had the old id been copied,
  // the variant would open with a shot of the original work.
  EXPECT_EQ(params["opening_shot_id"], int_of("SELECT MIN(id) FROM storyboard_shot WHERE project_id = ?1", id));
  // An inherited track becomes a file of the variant's own, with its origin noted as "project" and
  // the work's volume of 1.0 copied in. Later changes to the work's music therefore do not enter
  // through "inherit".
  EXPECT_EQ(params["bgm"]["mode"], "file");
  EXPECT_EQ(params["bgm"]["origin"], "project");
  EXPECT_EQ(params["bgm"]["volume"], 1.0);
  // The mask keeps the low 53 bits, so -5 turns into 9007199254740987, which is 2^53 minus 5. A
  // non-negative seed below 2^53 would pass through unchanged.
  EXPECT_EQ(int_of("SELECT seed FROM film_variant WHERE project_id = ?1", id), (-5LL) & 9007199254740991LL);
  EXPECT_EQ(text_of("SELECT input_fingerprint FROM film_task WHERE project_id = ?1 AND variant_id IS NOT NULL", id), "fp");
  for (const auto& f : std::filesystem::directory_iterator(data_dir() / "imported_media" / std::to_string(id)))
    EXPECT_TRUE(f.is_regular_file());
  // An ignore record names its target by id, so that id is translated too. It must now be the new
  // work's first shot.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM compliance_ignore WHERE project_id = ?1 AND target_id = (SELECT MIN(id) "
                   "FROM storyboard_shot WHERE project_id = ?1)",
                   id),
            1);
  EXPECT_EQ(live_works(), 2);
}

// The added shot record differs from the fixture's only by a space in the term and by its reason
// code. Both have the same matching key, so the import keeps the first one, with its term as
// written, and drops the second.
TEST_F(PackageTest, IgnoresComeBackOncePerMatchingKeyAndAMissingTextNeedsNoField) {
  const auto work = make_work();
  insert("INSERT INTO compliance_ignore (project_id, target_kind, target_id, field, term, reason_code) VALUES "
         "(?1, 'shot', (SELECT MIN(id) FROM storyboard_shot WHERE project_id = ?1), 'narration', '最 好', 'g6_name'),"
         "(?1, 'project', ?1, '', '本品不能代替药物', 'g6_fact')",
         work);
  const auto dest = path_of("ignores.zip");
  ASSERT_TRUE(export_work(work, dest, false));
  auto r = import_file(dest);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(text_of("SELECT group_concat(target_kind || ':' || field || ':' || term, '|') FROM compliance_ignore "
                    "WHERE project_id = ?1 ORDER BY id",
                    r->project_id),
            "shot:narration:最好|project::本品不能代替药物");
  // For a record about the work itself the target is the work's id, which has to become the id of
  // the imported one. Its empty field is accepted.
  EXPECT_EQ(int_of("SELECT target_id FROM compliance_ignore WHERE project_id = ?1 AND target_kind = 'project'",
                   r->project_id),
            r->project_id);
}

// Rows that promised a file are not dropped when the file is absent. Their paths are cleared and
// finished tasks turn into failed ones with a reason, so no row claims a result that cannot be
// opened.
TEST_F(PackageTest, AnImportWithoutMediaFailsTheTasksThatLackTheirFiles) {
  const auto work = make_work();
  const auto dest = path_of("data.zip");
  ASSERT_TRUE(export_work(work, dest, false));
  auto r = import_file(dest);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->media, 0u);
  EXPECT_EQ(text_of("SELECT cover_path FROM project WHERE id = ?1", r->project_id), "<null>");
  EXPECT_EQ(text_of("SELECT group_concat(t.status || ':' || t.error) FROM media_task t JOIN storyboard_shot s ON "
                    "s.id = t.shot_id WHERE s.project_id = ?1",
                    r->project_id),
            "failed:媒体文件未随工程包导入");
  // Both imported films get the same status and text, and DISTINCT folds them into one. A film
  // still marked "done" would add a second part to this string.
  EXPECT_EQ(text_of("SELECT group_concat(DISTINCT status || ':' || error) FROM film_task WHERE project_id = ?1",
                    r->project_id),
            "failed:成片文件未随工程包导入");
  ASSERT_EQ(r->warnings.size(), 2u);
  // The variant inherited the work's music, which is not in this package, so the user is told that
  // it now has none. The note about the copy still comes last.
  EXPECT_EQ(r->warnings[0],
            "成片变体「快剪」沿用作品背景音乐，但工程包里没有该音乐文件（导出时未勾选媒体或旧版工程包），导入后这个变体没有背景音乐");
  EXPECT_EQ(r->warnings[1], copy_note("雨夜"));
}

// A real export supplies the manifest, and one number in it is then pushed out of range. The
// values include both ends of the 64-bit range and 1000000001, just one above the limit, so the
// bounds have to be checked before any arithmetic could overflow.
TEST_F(PackageTest, OrderNumbersPastTheLimitAreRefusedAndNothingIsImported) {
  const auto work = make_work();
  const auto dest = path_of("order.zip");
  ASSERT_TRUE(export_work(work, dest, false));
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
  const Case cases[] = {
      {"chapters", "order_index", kMax, "排序序号 9223372036854775807 超出范围：须在 -1000000000 到 1000000000 之间"},
      {"timeline", "order_index", kMin, "排序序号 -9223372036854775808 超出范围：须在 -1000000000 到 1000000000 之间"},
      {"storyboard_shots", "order_index", 1'000'000'001,
       "排序序号 1000000001 超出范围：须在 -1000000000 到 1000000000 之间"},
      {"storyboard_shots", "shot_no", kMax, "镜号 9223372036854775807 超出范围：须在 -1000000000 到 1000000000 之间"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + "." + c.key);
    // Each case starts from a fresh copy of the manifest, so it holds exactly one bad value and
    // the error can be matched to it.
    auto m = manifest;
    // Indexing an empty JSON array at 0 would add an element, and the case would then test a row
    // that is not a real chapter, shot or timeline entry.
    ASSERT_FALSE(m[c.list].empty());
    m[c.list][0][c.key] = c.value;
    auto r = import_file(hand_package(std::string(c.list) + "-" + c.key + ".zip", m));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "参数无效: " + c.text);
    // The original work is still the sole live one, so the count must equal the one taken before
    // the loop.
    EXPECT_EQ(live_works(), works);
  }
}

// The path climbs two folders up in both the manifest and the entry name, so the entry is found.
// The import uses just the last part of the path for the file's name, giving 00000_x.png inside
// the work's own folder.
TEST_F(PackageTest, StoredNamesCannotLeaveTheWorksMediaFolder) {
  auto m = minimal_manifest();
  m["project"]["cover_path"] = "../../x.png";
  // The target kind "scene" is not one of the five accepted. Such a record costs a warning that
  // names its id and term, while the rest of the package is imported.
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
  EXPECT_FALSE(std::filesystem::exists(data_dir().parent_path() / "x.png"));
  EXPECT_EQ(r->media, 1u);
}

// Each case breaks one thing about the manifest and must be refused with its own message. add_raw
// writes the method, checksum and size it is told, so the header can disagree with the bytes that
// follow.
TEST_F(PackageTest, ManifestBudgetsAndBrokenEntries) {
  const std::string json = minimal_manifest().dump();
  auto raw_package = [&](const std::string& name, std::uint16_t method, std::uint32_t crc, std::uint64_t size,
                         const std::string& bytes) {
    const auto path = path_of(name);
    auto w = ZipWriter::create(path, 0);
    EXPECT_TRUE(w->add_raw("manifest.json", method, crc, size, bytes));
    EXPECT_TRUE(w->finish());
    return path;
  };
  const auto deflated = *deflate_raw(json, 6);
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
    // An empty message means that the case checks just the opening words of the error, as for the
    // five-byte file.
    if (!c.message.empty()) EXPECT_EQ(r.error().display(), c.message);
    else EXPECT_TRUE(r.error().text().starts_with("打开工程包失败: ")) << r.error().display();
  }
  // The CRC is checked: the manifest's bytes reach the reader whole, then
  // the mismatch fails the parse.
  auto crc = import_file(raw_package("crc.zip", kZipDeflate, zip_crc32(0, json) ^ 1, json.size(), deflated));
  ASSERT_FALSE(crc);
  EXPECT_NE(crc.error().text().find("CRC-32"), std::string::npos) << crc.error().display();
  EXPECT_EQ(live_works(), 0);
}

// Neither the novel export's zip nor a package imported twice leaves the
// user guessing what happened.
TEST_F(PackageTest, TheNovelZipIsNamedAndASecondImportIsSaidToBeACopy) {
  const auto work = make_work();
  const auto novel = path_of("novel.zip");
  // The novel export also writes a .zip, so a user can easily pick it by mistake. It has no usable
  // manifest, and the import recognises it and says which command takes it.
  ASSERT_TRUE(export_novel_to_file(state().db, work, "zip", novel, {}));
  auto refused = import_file(novel);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "参数无效: 这是「导出作品」里「工程包 .zip」格式的文件，只含正文（正文.txt）和设定集（story-bible.json），"
            "不是完整工程包：请解压后用「导入小说」导入其中的 正文.txt；要连同分镜和媒体一起迁移，请用「导出完整工程包 "
            ".zip」重新导出");
  EXPECT_EQ(live_works(), 1);

  const auto dest = path_of("again.zip");
  ASSERT_TRUE(export_work(work, dest, false));
  // Importing one package twice is allowed and makes two more works, so one live work becomes
  // three. The note appears on both passes and is the last warning each time.
  for (int copy = 1; copy <= 2; ++copy) {
    auto again = import_file(dest);
    ASSERT_TRUE(again) << again.error().display();
    ASSERT_FALSE(again->warnings.empty());
    EXPECT_EQ(again->warnings.back(), "书架上已有同名作品「雨夜」，这次导入另加了一份副本，原来的作品没有改动");
  }
  EXPECT_EQ(live_works(), 3);
  // No live work has this manifest's title, so there is nothing to note and the warnings are
  // empty.
  auto fresh = import_file(hand_package("fresh.zip", minimal_manifest()));
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->warnings.empty());
}

// The manifest declares 100 bytes, so a check of the declared size passes and just a count of the
// bytes really inflated can stop it. At 100000 bytes the import succeeds, at 100001 it is refused.
TEST_F(PackageTest, AManifestThatInflatesPastTheCapIsRefused) {
  // A small cap stands in for 256 MiB: valid JSON padded with white space,
  // declared small; exactly the cap reads, one byte more does not.
  constexpr std::uint64_t cap = 100000;
  set_manifest_cap_for_tests(cap);
  std::string json = minimal_manifest().dump();
  for (const std::uint64_t size : {cap, cap + 1}) {
    SCOPED_TRACE(size);
    // JSON allows white space after the document, so the padding changes the length without
    // changing the content. The second pass adds a single space to the text of the first.
    json.resize(size, ' ');
    const auto path = path_of(fmt::format("bomb{}.zip", size));
    auto w = ZipWriter::create(path, 0);
    ASSERT_TRUE(w->add_raw("manifest.json", kZipDeflate, zip_crc32(0, json), 100, *deflate_raw(json, 6)));
    ASSERT_TRUE(w->finish());
    auto r = import_file(path);
    if (size == cap) {
      EXPECT_TRUE(r) << r.error().display();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), "工程包 manifest.json 实际解压后，超过上限 100000 字节 ≈ 0.10 MB，已拒绝导入");
    }
  }
  set_manifest_cap_for_tests(0);
}

// The blocks draw the line between damage and excess: a damaged or lying media entry costs that
// one file and a warning, while a declared size above the per-file cap refuses the package. Later
// blocks see the works of the earlier ones.
TEST_F(PackageTest, MediaBudgetsAndDamagedMedia) {
  auto m = minimal_manifest();
  m["project"]["cover_path"] = "project_covers/c.png";
  // The character belongs to project 9 of the minimal manifest. Its portrait is the second media
  // path after the cover, which gives it the running number 00001.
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
    ASSERT_TRUE(w->add_raw("media/project_covers/c.png", kZipStored, zip_crc32(0, bytes) ^ 1, bytes.size(), bytes));
    ASSERT_TRUE(w->add("media/character_refs/r.png", kZipStored, bytes));
    ASSERT_TRUE(w->finish());
    auto r = import_file(path);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->media, 1u);
    // This is the first work with this title in the test, so no copy note is added and the single
    // warning is about the cover.
    ASSERT_EQ(r->warnings.size(), 1u);
    EXPECT_TRUE(r->warnings[0].starts_with("工程包里的媒体 \"project_covers/c.png\" 没有导入")) << r->warnings[0];
    EXPECT_EQ(text_of("SELECT cover_path FROM project WHERE id = ?1", r->project_id), "<null>");
    // The failed cover has used up number 00000, so the portrait keeps 00001. Numbers follow the
    // order of the paths, not the count of files that came through.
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
    // The header claims 10 bytes and the data inflates to 5000. Reading stops at the eleventh
    // byte, so the file is dropped for breaking its own declaration.
    ASSERT_TRUE(w->add_raw("media/project_covers/c.png", kZipDeflate, zip_crc32(0, big), 10, *deflate_raw(big, 6)));
    ASSERT_TRUE(w->add("media/character_refs/r.png", kZipStored, bytes));
    ASSERT_TRUE(w->finish());
    auto zip = ZipReader::open(path);
    ASSERT_TRUE(zip);
    // The declared 10 bytes fit under both caps, so the entry passes the first check each time.
    // The same warning under a cap of 1000 and under the default shows that the declaration, not
    // the cap, sets the limit here.
    for (std::uint64_t per_file_cap : {std::uint64_t{1000}, MediaBudget{}.per_file_cap}) {
      MediaBudget budget;
      budget.per_file_cap = per_file_cap;
      std::vector<std::string> warnings;
      auto r = extract_package_media(*zip, "project_covers/c.png", data_dir(), 77, budget, warnings);
      ASSERT_TRUE(r) << r.error().text();
      // A result that holds no path means the file was skipped and the import may go on. An error,
      // as in the last block, would end the import.
      EXPECT_FALSE(*r);
      EXPECT_EQ(warnings, (std::vector<std::string>{
                              "工程包里的媒体 \"project_covers/c.png\" 解压后超过条目声明的 10 字节 ≈ 0.00 MB，已跳过该文件"}));
      // The bytes read before the stop are not charged to the budget; the entry counts as failed
      // and its partly written file is gone.
      EXPECT_EQ(budget.extracted, 0u);
      EXPECT_EQ(budget.failed, 1u);
      EXPECT_FALSE(std::filesystem::exists(data_dir() / "imported_media/77/00000_c.png"));
    }
    // The whole import goes on without that file.
    auto imported = import_file(path);
    ASSERT_TRUE(imported) << imported.error().display();
    EXPECT_EQ(imported->media, 1u);
    // The block above has already imported a work of this title, so the copy note is present and
    // has to be filtered out before counting.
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
    // The cap of 9 is below the declared 10, so the entry is refused before its data matters. This
    // is an error and not a warning.
    budget.per_file_cap = 9;
    auto r = extract_package_media(*zip, "project_covers/c.png", data_dir(), 77, budget, warnings);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "工程包里的媒体 \"project_covers/c.png\" 声明解压后 10 字节 ≈ 0.00 MB，超过单个媒体上限 9 "
                                "字节 ≈ 0.00 MB，已拒绝导入");
    // A fresh budget removes the cap of 9 from the next call, which looks for a path that the
    // package does not have and must get an empty result.
    budget = MediaBudget{};
    budget.seq = 100000;
    r = extract_package_media(*zip, "a\\..", data_dir(), 77, budget, warnings);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);  // no such entry
  }
}

// A package's pictures pass the check of the user's own: a cover, a
// portrait, a shot's picture or a candidate that is no picture is left out
// with the check's words and its file removed; the other media come in.
TEST_F(PackageTest, PicturesThatAreNoPicturesAreLeftOut) {
  for (const auto& bad : bad_pictures()) {
    SCOPED_TRACE(bad.name);
    const auto work = make_work();
    for (const char* rel : {"project_covers/1/c.png", "character_refs/1/l.png", "storyboard_images/1/a.png",
                            "storyboard_images/1/b.png"})
      media_file(rel, bad.bytes);
    const auto dest = path_of(bad.name + ".zip");
    ASSERT_TRUE(export_work(work, dest, true));
    auto r = import_file(dest);
    ASSERT_TRUE(r) << r.error().display();
    std::vector<std::string> left_out;
    for (const auto& w : own_warnings(*r)) {
      // The warning is cut at this phrase: the part before it names the file, the part after it
      // gives the reason.
      const auto open = w.find(" 没有导入（读取、解压或校验失败：");
      ASSERT_NE(open, std::string::npos) << w;
      left_out.push_back(w.substr(0, open));
      const auto why = w.substr(open + std::string_view(" 没有导入（读取、解压或校验失败：").size());
      // The closing full-width bracket takes three bytes in UTF-8, so they are cut off before the
      // reason is compared with the expected refusal.
      EXPECT_TRUE(why.ends_with("）") && is_picture_refusal(why.substr(0, why.size() - 3), bad.message)) << w;
    }
    // The picture shared by a shot and a candidate is reported once, not twice. In the last line
    // the warning shows each backslash of the stored path doubled.
    EXPECT_EQ(left_out, (std::vector<std::string>{
                            "工程包里的媒体 \"project_covers/1/c.png\"", "工程包里的媒体 \"character_refs/1/l.png\"",
                            "工程包里的媒体 \"storyboard_images/1/a.png\"",
                            "工程包里的媒体 \"storyboard_images\\\\1\\\\b.png\""}));
    EXPECT_EQ(r->media, 4u);  // the clip, the two films, the music
    const auto id = r->project_id;
    EXPECT_EQ(text_of("SELECT cover_path FROM project WHERE id = ?1", id), "<null>");
    EXPECT_EQ(text_of("SELECT ref_image_path FROM character WHERE project_id = ?1", id), "<null>");
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM storyboard_shot WHERE project_id = ?1 AND image_path IS NOT NULL", id), 0);
    // A candidate row is nothing without its picture, so none is kept, whereas the cover, portrait
    // and shot rows stay with a null path.
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM shot_image i JOIN storyboard_shot s ON s.id = i.shot_id WHERE s.project_id = ?1", id), 0);
    // Counting the files on disk as well proves that the rejected pictures were removed after the
    // check and not merely left out of the rows.
    std::size_t files = 0;
    for (const auto& f : std::filesystem::directory_iterator(data_dir() / "imported_media" / std::to_string(id))) {
      EXPECT_FALSE(f.path().extension() == ".png") << f.path();
      ++files;
    }
    EXPECT_EQ(files, 4u);
  }
}

// Special files are refused without blocking: a FIFO with no writer would
// hang open(), a device would stream without end.
TEST_F(PackageTest, OnlyRegularFilesAreOpened) {
  const auto fifo = path_of("pipe.zip");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The import runs on a second thread, so that an open() which blocks shows as a timeout and does
  // not hang the whole test run.
  auto done = std::async(std::launch::async, [&] { return import_file(fifo); });
  if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // The future from std::async waits for its thread when it is destroyed, so leaving the test
    // with the reader still blocked would hang. Opening the other end releases it first.
    // O_NONBLOCK keeps this open from blocking in turn when there is no reader.
    const int unblock = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets the blocked open return
    ::close(unblock);
    FAIL() << "opening a FIFO blocked";
  }
  auto r = done.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "参数无效: 打开工程包失败: 选中的不是普通文件");
  // A device is not a regular file either and gets the same refusal. The search is for the phrase
  // only, without fixing the rest of the message.
  auto dev = import_file("/dev/zero");
  ASSERT_FALSE(dev);
  EXPECT_NE(dev.error().display().find("选中的不是普通文件"), std::string::npos) << dev.error().display();
  EXPECT_EQ(live_works(), 0);
}

// The records of a long work go in a few large transactions, not one commit
// per row; a failure after some of them leaves those in the deleted work.
TEST_F(PackageTest, ALongWorkIsWrittenInAFewTransactions) {
  const auto work = insert("INSERT INTO project (title) VALUES ('长夜')");
  // One transaction round the 800 inserts keeps building the fixture from committing after each
  // row. It has to be closed before the export and before the commits are counted.
  exec("BEGIN");
  for (int i = 0; i < 400; ++i) {
    const auto chapter = insert(
        "INSERT INTO chapter (project_id, title, content, word_count, order_index) VALUES (?1, ?2, '正文', 2, ?3)",
        work, "第" + std::to_string(i + 1) + "章", static_cast<std::int64_t>(i));
    add_test_shot({.project_id = work, .chapter_id = chapter, .scene = "雨巷", .status = "done",
                   .image_path = "storyboard_images/1/a.png"});
  }
  exec("COMMIT");
  media_file("storyboard_images/1/a.png", test_picture());
  const auto dest = path_of("long.zip");
  ASSERT_TRUE(export_work(work, dest, true));

  int commits = 0;
  auto count_commits = [&] {
    auto conn = state().db.lock();
    // SQLite calls the hook before each commit on this connection, and a non-zero result would
    // turn the commit into a rollback. The comma expression therefore counts first and then
    // returns 0.
    sqlite3_commit_hook(
        (*conn)->raw(), [](void* n) { return ++*static_cast<int*>(n), 0; }, &commits);
  };
  // The hook holds a pointer to the local counter, so it has to be taken off before that variable
  // goes out of scope. Removing it right after the import also keeps later commits out of the
  // count.
  auto stop_counting = [&] { sqlite3_commit_hook((*state().db.lock())->raw(), nullptr, nullptr); };
  count_commits();
  auto r = import_file(dest);
  stop_counting();
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->chapters, 400u);
  EXPECT_EQ(r->shots, 400u);
  EXPECT_LT(commits, 50);  // one per row would be over 1,600
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM shot_image WHERE shot_id IN (SELECT id FROM storyboard_shot WHERE "
                   "project_id = ?1)",
                   r->project_id),
            400);

  set_package_import_fault_for_tests([](std::string_view point) -> Result<void> {
    // The hook is asked at named points, and it fails just the one called "reveal". The steps
    // before it have run by then, so their rows are already written.
    if (point == "reveal") return fail(AppError::custom("测试：导入在最后一步失败"));
    return {};
  });
  ASSERT_FALSE(import_file(dest));
  // The failed import returned no id, so its work is found as the newest project row.
  const auto failed = int_of("SELECT MAX(id) FROM project");
  // The work is marked as deleted, and its 400 chapters are still attached to it: transactions
  // that were committed are not undone one by one.
  EXPECT_NE(text_of("SELECT deleted_at FROM project WHERE id = ?1", failed), "<null>");
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM chapter WHERE project_id = ?1", failed), 400);
}

// What is left after a failure in the last step is one project row marked as deleted. The product
// it had added is removed, its link to that product is cleared and its media folder is gone, while
// the original work stays live.
TEST_F(PackageTest, ALateFailureRollsTheImportBack) {
  const auto work = make_work();
  const auto dest = path_of("round.zip");
  ASSERT_TRUE(export_work(work, dest, true));
  const auto products_before = int_of("SELECT COUNT(*) FROM product");
  set_package_import_fault_for_tests([](std::string_view point) -> Result<void> {
    if (point == "reveal") return fail(AppError::custom("测试：导入在最后一步失败"));
    return {};
  });
  auto r = import_file(dest);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "测试：导入在最后一步失败");
  EXPECT_EQ(live_works(), 1);
  const auto created = int_of("SELECT MAX(id) FROM project");
  EXPECT_NE(text_of("SELECT deleted_at FROM project WHERE id = ?1", created), "<null>");
  // The import had added a product of its own by this point, so an equal count shows that it was
  // taken out again.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM product"), products_before);
  EXPECT_EQ(text_of("SELECT product_id FROM project WHERE id = ?1", created), "<null>");
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "imported_media" / std::to_string(created)));
}

// Two endings are compared. A failure the program sees puts the work in the bin like any deleted
// one; an import that was cut off carries a marker, and the sweep at the next start removes
// everything belonging to it.
TEST_F(PackageTest, AnImportCutOffIsNobodysWorkAndGoesAtTheNextStart) {
  const auto work = make_work();
  const auto dest = path_of("round.zip");
  ASSERT_TRUE(export_work(work, dest, true));
  const auto products_before = int_of("SELECT COUNT(*) FROM product");
  // Until its last step the work is in the bin only as a place to fill: not
  // listed, not restorable. Failing there is a failure the program sees.
  std::int64_t running = 0;
  // The starting value of 99 cannot be mistaken for the expected 0, so the check below also fails
  // if the hook was never reached.
  std::size_t listed_meanwhile = 99;
  OJson restore_meanwhile;
  set_package_import_fault_for_tests([&](std::string_view point) -> Result<void> {
    if (point != "reveal") return {};
    // The hook runs inside the import, when the work's row exists but the import has not finished.
    // It asks the same commands a user would use, and both must act as if the work were not there.
    running = int_of("SELECT MAX(id) FROM project");
    listed_meanwhile = ok("list_deleted_projects").size();
    restore_meanwhile = err("restore_project", fmt::format(R"({{"id":{}}})", running));
    return fail(AppError::custom("测试：导入中途失败"));
  });
  ASSERT_FALSE(import_file(dest));
  EXPECT_EQ(listed_meanwhile, 0u);
  EXPECT_EQ(restore_meanwhile["message"], fmt::format("未找到: 工程 '{}' 不存在或未在回收站", running));
  ASSERT_EQ(ok("list_deleted_projects").size(), 1u);  // seen to fail: the user's, as before
  // The failure was handled when it happened, so no marker is left and the sweep removes nothing.
  // The work is still in the bin afterwards.
  EXPECT_EQ(remove_unfinished_package_imports(state().db, state().work_purge, data_dir()), 0u);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM project WHERE id = ?1", running), 1);

  // What a kill leaves: the marker naming the products it had added, the
  // rows and the media written so far. The sweep takes all of it and
  // nothing else.
  set_package_import_fault_for_tests({});
  ASSERT_TRUE(import_file(dest));
  const auto cut = int_of("SELECT MAX(id) FROM project");
  const auto added = int_of("SELECT MAX(id) FROM product");
  // A finished import is turned back into an unfinished one by hand: its work is marked as deleted
  // and the marker is written with the ids of its products as a JSON list, for example "[7]".
  exec("UPDATE project SET deleted_at = datetime('now') WHERE id = ?1", cut);
  {
    // The inner block gives the database lock back before the commands and the sweep below need
    // the connection.
    auto conn = state().db.lock();
    ASSERT_TRUE(works::mark_unfinished_import(**conn, cut, fmt::format("[{}]", added)));
  }
  ASSERT_TRUE(std::filesystem::exists(data_dir() / "imported_media" / std::to_string(cut)));
  // The marked work is not listed although it is deleted. The single entry is the one from the
  // earlier failure.
  EXPECT_EQ(ok("list_deleted_projects").size(), 1u);
  EXPECT_EQ(remove_unfinished_package_imports(state().db, state().work_purge, data_dir()), 1u);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM project WHERE id = ?1", cut), 0);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM chapter WHERE project_id = ?1", cut), 0);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM storyboard_shot WHERE project_id = ?1", cut), 0);
  // The count taken before both imports is reached again, so the product named in the marker has
  // gone together with the work.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM product"), products_before);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM app_config WHERE key LIKE 'unfinished_import:%'"), 0);
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "imported_media" / std::to_string(cut)));
  // The original work and the one in the bin have no marker, and both survive the sweep.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM project WHERE id IN (?1, ?2)", work, running), 2);
  // The marker was removed along with the work, so a second run finds nothing to do.
  EXPECT_EQ(remove_unfinished_package_imports(state().db, state().work_purge, data_dir()), 0u);
}

// Products are judged by how bad the fault is. A repeated id or a name that is too long refuses
// the package, while an unknown kind or risk level is replaced by a default with a warning.
TEST_F(PackageTest, ProductStageChecksBeforeAnythingIsWritten) {
  auto with_products = [&](OJson products, OJson points) {
    auto m = minimal_manifest();
    m["products"] = std::move(products);
    m["product_points"] = std::move(points);
    return m;
  };
  auto product = [](std::int64_t id, const std::string& name, const std::string& risk) {
    return OJson{{"id", id}, {"name", name}, {"risk_level", risk}};
  };
  auto point = [](std::int64_t id, std::int64_t product_id, const std::string& text, const std::string& kind) {
    return OJson{{"id", id}, {"product_id", product_id}, {"text", text}, {"kind", kind}};
  };
  // Points refer to products by id, so with two products under id 1 it would be unclear which one
  // a point belongs to.
  auto dup = import_file(hand_package("dup.zip", with_products({product(1, "a", ""), product(1, "b", "")}, OJson::array())));
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().text(), "工程包里的商品 id 1 出现了多次，包可能被手工改过，已拒绝导入");

  OJson points = OJson::array();
  for (int i = 0; i < 31; ++i) points.push_back(point(100 + i, 1, fmt::format("卖点{}", i), "奇怪"));
  // This point names product 5, which the package does not have, and the next one has a blank
  // text. Neither is imported, which is why 31 points are counted below.
  points.push_back(point(200, 5, "别的商品", "feature"));
  points.push_back(point(201, 1, "  ", "feature"));
  auto r = import_file(hand_package("kinds.zip", with_products({product(1, "  ", " Strict "), product(2, "灯", "高")}, points)));
  ASSERT_TRUE(r) << r.error().display();
  // At most 30 warnings of this kind are listed and one more sums up the rest. With 31 unknown
  // kinds and one unknown risk level there are 32, so 30 are listed and the last line speaks of 2
  // others.
  ASSERT_EQ(r->warnings.size(), 31u);
  EXPECT_EQ(r->warnings[0], "商品id 1的卖点类型「奇怪」无法识别，已按 feature 处理");
  EXPECT_EQ(r->warnings[30], "另有 2 条类似提示未逐条列出");  // 31 kinds and the risk level
  // A blank name becomes a default one. The risk level is trimmed and put in lower case, so "
  // Strict " is read as strict, and a value that is not known becomes normal.
  EXPECT_EQ(text_of("SELECT group_concat(name || ':' || risk_level, ',') FROM product"), "导入商品:strict,灯:normal");
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM product_point"), 31);
  EXPECT_EQ(live_works(), 1);

  // A name of 101 characters is one over the limit of 100. The message shortens it to its first 80
  // characters and an ellipsis, so a very long name cannot flood it.
  auto card = import_file(hand_package("card.zip", with_products({product(3, std::string(101, 'x'), "")}, OJson::array())));
  ASSERT_FALSE(card);
  EXPECT_EQ(card.error().text(), fmt::format("工程包里的商品「{}…」：商品名称过长（101 字，上限 100 字）", std::string(80, 'x')));
  EXPECT_EQ(live_works(), 1);
}

// The same round trip goes through the named commands with JSON arguments. Arguments use camel
// case, such as "projectId", while the keys of the reply use underscores, and their order is fixed
// by the comparison.
TEST_F(PackageTest, CommandsRunBothWays) {
  const auto work = make_work();
  const auto dest = path_of("cmd.zip");
  ok("export_project_package", fmt::format(R"({{"projectId":{},"dest":"{}","includeMedia":false}})", work, dest));
  const auto r = ok("import_project_package", fmt::format(R"({{"src":"{}"}})", dest));
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"project_id", "title", "chapters", "characters", "worldbuilding",
                                                  "timeline", "shots", "media", "warnings"}));
  // A source file that does not exist is reported with the code for input and output errors, not
  // as an invalid argument.
  EXPECT_EQ(err("import_project_package", R"({"src":"/nope.zip"})")["code"], "IO_ERROR");
}

}  // namespace
}  // namespace scrivane::test
