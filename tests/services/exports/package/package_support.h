// The project-package tests' fixture: a work of every kind of row and medium,
// exports and imports by path, hand-made packages and the folder's names.
#pragma once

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
using namespace scrivane::exports;
using namespace scrivane::zip;
using OJson = nlohmann::ordered_json;

// Keys come back in the order the JSON holds them, because ordered_json keeps insertion order
// where the plain json type sorts. A comparison of the result therefore pins the order of fields
// as well as their presence.
inline std::vector<std::string> keys_of(const OJson& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

// A missing entry is recorded as a failure and gives empty text, so the caller goes on without
// following a null pointer. The entry is read through its stream in pieces of up to 8192 bytes, so
// its size need not be known beforehand.
inline std::string entry_text(const ZipReader& zip, std::string_view name) {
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
    // EXPECT does not leave the function, so the loop has to end itself on a failed read as well
    // as on the zero that marks the end. After a failure the text read so far is returned.
    if (!n || *n == 0) return out;
    out.append(buf, *n);
  }
}

class PackageTest : public ExportsTest {
 protected:
  void TearDown() override {
    // The fault hook and the manifest cap are set through free functions and outlive the fixture
    // object. Clearing them here, even after an ASSERT has ended a test early, keeps a hook that
    // captured a test's locals by reference from running later.
    set_package_import_fault_for_tests({});
    set_manifest_cap_for_tests(0);
    ExportsTest::TearDown();
  }

  std::filesystem::path data_dir() { return app().data_dir(); }

  void media_file(const std::string& rel, const std::string& bytes) { write_bytes(data_dir() / rel, bytes); }

  // A work with two chapters, a character, a shot of each source kind, a
  // candidate, tasks, a film, a variant and a bound product with a point.
  std::int64_t make_work() {
    // The spaces round the music path and the integer volume matter: they show whether an export
    // trims a path before it looks for the file and writes the volume as a real number.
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
    // The row holds backslashes while the file below is written with forward slashes, so finding
    // the picture needs the separators converted.
    const auto user_shot = add_test_shot({.project_id = work, .chapter_id = ch2, .shot_no = 2, .scene = "屋内",
                                          .source = "user", .image_path = "storyboard_images\\1\\b.png"});
    insert("INSERT INTO shot_image (shot_id, path, source) VALUES (?1, 'storyboard_images/1/a.png', 'ai')", ai_shot);
    insert("INSERT INTO compliance_ignore (project_id, target_kind, target_id, field, term, reason_code) VALUES "
           "(?1, 'shot', ?2, 'narration', '最好', 'g5_goal')", work, ai_shot);
    insert("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES (?1, 'video', 'done', "
           "'storyboard_videos/1/v.mp4')", ai_shot);
    insert("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES (?1, 'tts', 'failed', '  ')", user_shot);
    // The params hold the id of a shot in this work, so an import has to replace it with the new
    // shot's id. The bgm mode "inherit" ties the variant to the work's own music file.
    const auto variant = insert(
        "INSERT INTO film_variant (project_id, chapter_id, name, params, seed) VALUES (?1, ?2, '快剪', ?3, -5)", work, ch1,
        std::string(R"({"version":1,"opening_shot_id":)") + std::to_string(ai_shot) + R"(,"bgm":{"mode":"inherit"}})");
    insert("INSERT INTO film_task (project_id, chapter_id, status, result_path) VALUES (?1, ?2, 'done', "
           "'storyboard_films/1/f.mp4')", work, ch1);
    insert("INSERT INTO film_task (project_id, chapter_id, status, result_path, variant_id, input_fingerprint) VALUES "
           "(?1, ?2, 'done', 'storyboard_films/1/g.mp4', ?3, 'fp')", work, ch1, variant);
    insert("INSERT INTO film_task (project_id, chapter_id, status) VALUES (?1, ?2, 'failed')", work, ch2);
    // Paths ending in .png get real picture bytes, because an import checks pictures. The rest get
    // a text naming themselves, such as "bytes of storyboard_films/1/f.mp4".
    for (const char* rel : {"project_covers/1/c.png", "project_bgm/m.mp3", "character_refs/1/l.png",
                            "storyboard_images/1/a.png", "storyboard_images/1/b.png", "storyboard_videos/1/v.mp4",
                            "storyboard_films/1/f.mp4", "storyboard_films/1/g.mp4"})
      media_file(rel, std::string_view(rel).ends_with(".png") ? test_picture() : std::string("bytes of ") + rel);
    return work;
  }

  // The export time is a fixed text, so the manifest does not depend on the clock.
  Result<void> export_work(std::int64_t work, const std::string& dest, bool media) {
    return write_project_package(services(), work, dest, media, "2026-12-17 10:00:00");
  }
  // `work` exported as `name` in the test folder: the package's path.
  std::string exported(std::int64_t work, const std::string& name, bool media) {
    const auto dest = path_of(name);
    const auto r = export_work(work, dest, media);
    EXPECT_TRUE(r) << r.error().display();
    return dest;
  }
  Result<PackageImportResult> import_file(const std::string& src) {
    return import_project_package_zip(services(), src);
  }

  // A package written by hand: the manifest and any extra entries.
  std::string hand_package(const std::string& name, const OJson& manifest,
                           const std::vector<std::pair<std::string, std::string>>& media = {}) {
    // The manifest goes in first and deflated, the extra entries stored as they are. Entry names
    // are used unchanged, so a caller must include the "media/" prefix.
    const auto path = path_of(name);
    auto w = ZipWriter::create(path, 0);
    EXPECT_TRUE(w->add("manifest.json", kZipDeflate, manifest.dump()));
    for (const auto& [entry, bytes] : media) EXPECT_TRUE(w->add(entry, kZipStored, bytes));
    EXPECT_TRUE(w->finish());
    return path;
  }

  // The project's id is 9, so rows a test adds must carry project_id 9 to belong to it. Both media
  // paths are null and there are no row lists, so the package imports without any media entry.
  static OJson minimal_manifest() {
    OJson project = {{"id", 9},          {"title", "包"},       {"genre", ""},       {"summary", ""},
                     {"word_goal", 0},   {"status", "草稿"},    {"cover_path", nullptr}, {"art_style", ""},
                     {"style_prompt", ""}, {"style_sample", ""}, {"bgm_path", nullptr}, {"bgm_volume", 0.2},
                     {"content_type", "novel"}, {"word_count", 0}, {"chapter_count", 0}, {"created_at", "t"},
                     {"updated_at", "t"}};
    return {{"format", "scrivane-project"}, {"version", 1}, {"project", project}};
  }

  std::int64_t live_works() { return int_of("SELECT COUNT(*) FROM project WHERE deleted_at IS NULL"); }

  // A work imported beside its own original says so last.
  static std::string copy_note(const std::string& title) {
    return "书架上已有同名作品「" + title + "」，这次导入另加了一份副本，原来的作品没有改动";
  }
  // The warnings of the import itself, without that note.
  static std::vector<std::string> own_warnings(const PackageImportResult& r) {
    // The note is recognised by its opening words, so it is dropped whatever title follows.
    std::vector<std::string> out;
    for (const auto& w : r.warnings)
      if (!w.starts_with("书架上已有同名作品「")) out.push_back(w);
    return out;
  }
};

// The names in the export folder, hidden ones included.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  // The order of a directory_iterator is unspecified, so the names are sorted before they are
  // compared. Subfolders are named but not entered.
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace scrivane::test
