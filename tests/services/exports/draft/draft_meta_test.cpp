/*
 * Checks what accompanies the timeline in a draft: its meta document, its entry in the editor's
 * index and the clearing of old freeze pictures. The index tests write a file into a temporary
 * folder, register one draft with fixed values and read the file back. A usable index is replaced
 * as a whole, while a missing or unreadable one is left as it is.
 */
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/exports/draft/draft_meta.h"
#include "services/exports/exports_support.h"
#include "support/log_capture.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace scrivane::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(DraftMeta, WindowsFormPathsAndFixedValues) {
  // Where the path separator is a slash, the backslash is an ordinary character and D:\Drafts is a
  // single path component. The conversion to slashes therefore has to work on the text; the root
  // path is expected to keep its backslash.
  const fs::path drafts = "D:\\Drafts";
  const fs::path draft = drafts / "墨川书坊_ch7";
  const auto meta = exports::build_draft_meta_info(draft, "墨川书坊_ch7", "ID", drafts, 42);
  EXPECT_EQ(meta["draft_fold_path"], "D:/Drafts/墨川书坊_ch7");
  EXPECT_EQ(meta["draft_root_path"], "D:\\Drafts");
  // This flag is the string "false", while the next one is a real boolean; the two must not be
  // made alike.
  EXPECT_EQ(meta["draft_is_from_deeplink"], "false");
  EXPECT_EQ(meta["draft_is_invisible"], false);
  EXPECT_EQ(meta["tm_duration"], 42);
  EXPECT_EQ(meta["draft_materials"].dump(),
            R"([{"type":0,"value":[]},{"type":1,"value":[]},{"type":2,"value":[]},{"type":3,"value":[]},)"
            R"({"type":6,"value":[]},{"type":7,"value":[]},{"type":8,"value":[]}])");
  const auto entry = exports::build_index_entry(draft, "墨川书坊_ch7", "ID", drafts, 42, 1700000000000000);
  EXPECT_EQ(entry["draft_json_file"], "D:/Drafts/墨川书坊_ch7/draft_content.json");
  EXPECT_EQ(entry["draft_cover"], "D:/Drafts/墨川书坊_ch7/draft_cover.jpg");
  // Both times come from the single time passed in, so a newly registered draft counts as last
  // changed when it was created.
  EXPECT_EQ(entry["tm_draft_create"], entry["tm_draft_modified"]);
  EXPECT_EQ(entry.size(), 37u);
}

class DraftIndex : public ::testing::Test {
 protected:
  fs::path index() { return dir_.path() / "root_meta_info.json"; }
  fs::path draft() { return dir_.path() / "drafts" / "稿"; }
  void write(const std::string& text) { write_bytes(index(), text); }
  void run() { exports::register_draft_in_index_at(index(), draft(), "稿", "NEW-ID", dir_.path() / "drafts", 5); }
  // Entries that are not objects, or have no draft_id, come out as "?", so foreign entries keep
  // their place in the comparison instead of making the read fail.
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    const json doc = json::parse(read_bytes(index()));
    for (const auto& e : doc["all_draft_store"]) out.push_back(e.is_object() ? e.value("draft_id", "?") : "?");
    return out;
  }
  TempDir dir_;
};

TEST_F(DraftIndex, EntriesAreReplacedAndTheIndexIsRewrittenWhole) {
  const std::string fold = exports::draft_fold_path(draft());
  struct Case {
    std::string index;
    std::vector<std::string> ids;
  };
  // The new entry goes first and takes the place of the one with the same folder (B). Folders are
  // compared as exact text, so C, with a trailing slash, stays. A store of the wrong type or a
  // null document gives way to a fresh list, and entries that cannot be compared, such as 7 or a
  // numeric path, are carried over.
  const std::vector<Case> cases = {
      {json{{"all_draft_store", {{{"draft_id", "A"}, {"draft_fold_path", "/x/A"}},
                                 {{"draft_id", "B"}, {"draft_fold_path", fold}},
                                 {{"draft_id", "C"}, {"draft_fold_path", fold + "/"}}}},
            {"other", 1.5}}
           .dump(),
       {"NEW-ID", "A", "C"}},
      {R"({"all_draft_store":"x"})", {"NEW-ID"}},
      {"null", {"NEW-ID"}},
      {R"({"all_draft_store":[7, {"draft_id":"D","draft_fold_path":1}]})", {"NEW-ID", "?", "D"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    write(c.index);
    // A second name of the old file: an in-place write would change it too.
    const fs::path old = dir_.path() / "old.json";
    // The link is made anew in each round: after a registration the index name belongs to a new
    // file, while this one still holds the old bytes.
    fs::remove(old);
    fs::create_hard_link(index(), old);
    LogCapture logs("scrivane_lib::services::jianying");
    run();
    EXPECT_EQ(ids(), c.ids);
    EXPECT_EQ(read_bytes(old), c.index);
    EXPECT_TRUE(logs.messages().empty());
  }
  EXPECT_EQ(json::parse(read_bytes(index()))["all_draft_store"][0]["draft_fold_path"], fold);
  // Nothing but the index and the old link is left in the folder.
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir_.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);
}

// A missing index is no error: none is created and nothing is logged. One that exists but cannot
// be used keeps its bytes and costs exactly one warning.
TEST_F(DraftIndex, MissingOrBrokenIndexIsLeftAlone) {
  {
    LogCapture logs("scrivane_lib::services::jianying");
    run();
    EXPECT_FALSE(fs::exists(index()));
    EXPECT_TRUE(logs.messages().empty());
  }
  // Nested deeper than the program reads (a copy of it would recurse until
  // the stack is gone): left as it is, with the warning.
  const std::string deep = R"({"all_draft_store":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  // The four inputs are cut-off JSON, valid JSON whose root is an array, bytes that are not UTF-8,
  // and valid JSON nested 100,000 deep. Only the last must give the depth limit as its reason.
  for (const std::string broken : {std::string("{\"all_draft_store\": ["), std::string("[1, 2]"), std::string("\xff\xfe"), deep}) {
    write(broken);
    LogCapture logs("scrivane_lib::services::jianying");
    run();
    EXPECT_EQ(read_bytes(index()), broken);
    ASSERT_EQ(logs.messages().size(), 1u);
    EXPECT_TRUE(logs.messages()[0].starts_with("[剪映草稿] root_meta 注册失败（不影响使用，剪映扫描会兜底）: "))
        << logs.messages()[0];
    if (broken == deep) EXPECT_NE(logs.messages()[0].find("JSON 嵌套层数超过 128 层，未改动"), std::string::npos);
  }
}

// Only freeze_31.png goes. A file is removed when its name is freeze_, digits and a lower-case
// .png, and it is not in the list of pictures in use; a folder with such a name stays.
TEST(DraftFreezePictures, OnlyUnusedFreezeFilesAreRemoved) {
  TempDir dir;
  const fs::path materials = dir.path() / "materials";
  for (const char* name : {"freeze_12.png", "freeze_31.png", "freeze_x.png", "freeze_.png", "freeze_7.PNG", "a.png"})
    write_bytes(materials / name, "x");
  fs::create_directories(materials / "freeze_9.png");
  exports::remove_stale_freeze_images(dir.path(), {materials / "freeze_12.png"});
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(materials)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"freeze_12.png", "freeze_x.png", "freeze_.png", "freeze_7.PNG", "a.png",
                                         "freeze_9.png"}));
  exports::remove_stale_freeze_images(dir.path() / "none", {});  // no folder: nothing happens
}

}  // namespace
}  // namespace scrivane::test
