/*
 * Tests the material library through its commands, from adding a file to deleting its row.
 * material_add checks a source file, copies it into the materials folder under a new name and
 * stores a row, and the other commands then work on the stored rows. The answers are compared with
 * both the table and the folder, so a refusal is seen to leave nothing in either.
 */
#include <fstream>
#include <regex>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/media/video/video_probe.h"
#include "services/product/materials.h"
#include "support/app_fixture.h"
#include "support/media_fixtures.h"

namespace scrivane::test {
namespace {

namespace fs = std::filesystem;
using OJson = nlohmann::ordered_json;

// The smallest clip the door takes: one ftyp box of the file's length.
const std::string kClip("\0\0\0\x10" "ftypisom\0\0\0\0", 16);
// Matroska / WebM by its EBML signature.
const std::string kWebm("\x1A\x45\xDF\xA3\x9F\x42\x86\x81", 8);

// Source files are written to a separate src folder, so whatever lies under materials was put
// there by the command.
class MaterialLibrary : public AppTest {
 protected:
  // The default bytes pass the clip check, so a test about something else needs to give only a
  // name.
  fs::path source(const std::string& name, const std::string& bytes = kClip) {
    const fs::path p = home_->dir().path() / "src" / name;
    write_bytes(p, bytes);
    return p;
  }
  OJson add(const fs::path& src, std::optional<std::int64_t> product = std::nullopt) {
    // Without a product the key is sent as null; the refusal tests leave it out altogether.
    OJson a{{"srcPath", src.string()}, {"productId", product ? OJson(*product) : OJson(nullptr)}};
    return ok("material_add", a.dump());
  }
  // Keeps the order of the answer, because the tests also check that the newest row comes first.
  std::vector<std::int64_t> list_ids(const OJson& args) {
    std::vector<std::int64_t> out;
    for (const auto& m : ok("material_list", args.dump())) out.push_back(m["id"]);
    return out;
  }
  // Reads in binary mode so that the bytes compare exactly. A file that cannot be opened gives an
  // empty string.
  std::string bytes_of(const std::string& rel) {
    std::ifstream in(home_->data_dir() / rel, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(MaterialLibrary, AddCopiesTheFileUnderAMillisecondStampAndKindByExtension) {
  // The three extra bytes set this file apart from the default clip and show that data after the
  // first box is accepted and copied too.
  auto item = add(source("开箱.MOV", kClip + "mov"));
  const std::string path = item["file_path"];
  // The extension is lowercased, and the 17 digits hold eight for the date, six for the time and
  // three for the milliseconds.
  EXPECT_TRUE(std::regex_match(path, std::regex(R"(^materials/mat_\d{17}\.mov$)"))) << path;
  EXPECT_EQ(bytes_of(path), kClip + "mov");
  EXPECT_EQ(item["kind"], "video");
  // Title and keywords both start as the file name without its extension, so a new material can be
  // found before anyone edits it.
  EXPECT_EQ(item["title"], "开箱");
  EXPECT_EQ(item["keywords"], "开箱");
  EXPECT_EQ(item["source"], "private");
  EXPECT_EQ(item["tags"], OJson::array());
  EXPECT_EQ(item["duration"], nullptr);
  EXPECT_EQ(item["product_id"], nullptr);
  EXPECT_EQ(item["prefer_opening"], false);
  // Ordered JSON keeps the sequence of the keys, so this fixes the order of the fields as well as
  // their names.
  std::vector<std::string> keys;
  for (const auto& [k, v] : item.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "file_path", "kind", "visual_kind", "source", "title",
                                            "description", "tags", "keywords", "duration", "thumbnail",
                                            "created_at", "updated_at", "product_id", "prefer_opening"}));

  // A file without an extension is taken as a video and stored as .mp4, provided its bytes pass as
  // a clip. The extension, not the content, decides the kind.
  struct Case {
    std::string name, kind, suffix, bytes;
  } cases[] = {{"noext", "video", ".mp4", kClip},
               {"图.PNG", "image", ".png", test_picture()},
               {"a.webm", "video", ".webm", kWebm}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = add(source(c.name, c.bytes));
    EXPECT_EQ(m["kind"], c.kind);
    EXPECT_TRUE(m["file_path"].get<std::string>().ends_with(c.suffix)) << m["file_path"];
  }
  // Nothing half-written is left beside the copies.
  for (const auto& e : fs::directory_iterator(home_->data_dir() / "materials"))
    EXPECT_TRUE(e.path().filename().string().starts_with("mat_")) << e.path();
}

// Adds in one millisecond would share a stamp: each takes the next free one.
TEST_F(MaterialLibrary, TwentyAddsInATightLoopGiveTwentyFiles) {
  const auto src = source("same.mp4");
  // A set drops equal paths, so its size falls below 20 as soon as two adds share a name.
  std::set<std::string> paths;
  for (int i = 0; i < 20; ++i) paths.insert(add(src)["file_path"].get<std::string>());
  EXPECT_EQ(paths.size(), 20u);
  // Counts the files on disk too: an overwritten copy would lower the number, a leftover temporary
  // file would raise it.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_->data_dir() / "materials"), fs::directory_iterator()), 20);
  for (const auto& p : paths) {
    EXPECT_TRUE(std::regex_match(p, std::regex(R"(^materials/mat_\d{17}\.mp4$)"))) << p;
    EXPECT_EQ(bytes_of(p), kClip);
  }
  EXPECT_EQ(int_of("SELECT count(DISTINCT file_path) FROM material_library"), 20);
}

TEST_F(MaterialLibrary, RefusalsCopyNothing) {
  EXPECT_EQ(err("material_add", OJson{{"srcPath", (home_->dir().path() / "none.mp4").string()}}.dump())["message"],
            "参数无效: 素材文件不存在");
  // A folder with a video's name: the path exists, but it is not a file that can be copied.
  fs::create_directories(home_->dir().path() / "folder.mp4");
  EXPECT_EQ(err("material_add", OJson{{"srcPath", (home_->dir().path() / "folder.mp4").string()}}.dump())["message"],
            "参数无效: 素材文件不存在");
  // A product marked as deleted is refused just like one that never existed.
  auto gone = exec("INSERT INTO product (name, deleted_at) VALUES ('旧', 'x')");
  EXPECT_EQ(err("material_add", OJson{{"srcPath", source("a.mp4").string()}, {"productId", gone}}.dump())["message"],
            fmt::format("未找到: 商品 '{}' 不存在", gone));
  // The folder may exist as long as it is empty, so the product has to be checked before the copy
  // is made.
  EXPECT_FALSE(fs::exists(home_->data_dir() / "materials") &&
               !fs::is_empty(home_->data_dir() / "materials"));
  EXPECT_EQ(int_of("SELECT count(*) FROM material_library"), 0);
}

// The library takes what a shot's own picture or clip takes, and nothing
// else: a refused file is neither copied nor listed.
TEST_F(MaterialLibrary, PicturesAndClipsPassTheChecksOfEveryOtherDoor) {
  // Built from the video service's own constant, so the expected text follows a change of its
  // wording.
  const std::string clip_refusal = std::string("参数无效: ") + media::kUnsupportedVideo;
  struct Case {
    std::string name, bytes, message;
  };
  // The .txt and .gif cases hold a good picture, so their extension is what gets them refused. The
  // cut .mp4 has a box that claims 0x1000 = 4096 bytes in a file of 12; its length is passed
  // explicitly because the literal contains zero bytes.
  std::vector<Case> cases = {
      {"fake.png", "not a png", "参数无效: 图片文件过小（9 字节，至少 1024 字节），疑似损坏"},
      {"说明.txt", test_picture(), "参数无效: 仅支持 png / jpg / jpeg / webp 图片"},
      {"动图.gif", test_picture(), "参数无效: 仅支持 png / jpg / jpeg / webp 图片"},
      {"fake.mp4", "clip", clip_refusal},
      {"假.mov", std::string(2000, 'x'), clip_refusal},
      {"老片.avi", "RIFF\x10\0\0\0AVI LIST", clip_refusal},
      {"截断.mp4", std::string("\0\0\x10\0" "ftypisom", 12), clip_refusal},
  };
  // Adds the shared bad pictures with the command's error prefix in front, so this command is held
  // to the same picture rules.
  for (const auto& bad : bad_pictures()) cases.push_back({bad.name, bad.bytes, "参数无效: " + bad.message});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = err("material_add", OJson{{"srcPath", source(c.name, c.bytes).string()}}.dump())["message"];
    EXPECT_TRUE(is_picture_refusal(got, c.message)) << got;
  }
  EXPECT_FALSE(fs::exists(home_->data_dir() / "materials") && !fs::is_empty(home_->data_dir() / "materials"));
  EXPECT_EQ(int_of("SELECT count(*) FROM material_library"), 0);
}

TEST_F(MaterialLibrary, ScopesSearchAndProductBinding) {
  // Fixed ids let the scopes and the error text below name 7 and 8 directly.
  auto p7 = exec("INSERT INTO product (id, name) VALUES (7, '七')");
  auto p8 = exec("INSERT INTO product (id, name) VALUES (8, '八')");
  auto general = add(source("通用.mp4"))["id"].get<std::int64_t>();
  auto of7 = add(source("七号.mp4"), p7)["id"].get<std::int64_t>();
  auto of8 = add(source("八号.mp4"), p8)["id"].get<std::int64_t>();
  EXPECT_EQ(int_of("SELECT product_id FROM material_library WHERE id = ?1", of7), 7);

  // Newest first, the reverse of the order in which they were added.
  const OJson all_ids = {of8, of7, general};
  EXPECT_EQ(OJson(list_ids({{"search", nullptr}})), all_ids);
  EXPECT_EQ(list_ids({{"scope", {{"kind", "product_or_general"}, {"product_id", 7}}}}),
            (std::vector<std::int64_t>{of7, general}));
  EXPECT_EQ(list_ids({{"scope", {{"kind", "product"}, {"product_id", 8}}}}), std::vector<std::int64_t>{of8});
  EXPECT_EQ(list_ids({{"scope", {{"kind", "general"}}}}), std::vector<std::int64_t>{general});
  EXPECT_EQ(OJson(list_ids({{"search", "  "}, {"scope", {{"kind", "all"}}}})), all_ids);
  // The percent sign acts as a wildcard: no title contains one, yet every row comes back.
  EXPECT_EQ(OJson(list_ids({{"search", "%"}})), all_ids);
  EXPECT_EQ(list_ids({{"search", "七"}}), std::vector<std::int64_t>{of7});
  exec("UPDATE material_library SET tags = '[\"开\"]' WHERE id = ?1", general);
  // Tags are searched as stored JSON text, so the quotes in the search term match too.
  EXPECT_EQ(list_ids({{"search", "\"开\""}}), std::vector<std::int64_t>{general});
  exec("UPDATE material_library SET tags = 'not json' WHERE id = ?1", general);
  // Tags that do not parse are read as an empty list, so one bad row does not break the listing.
  EXPECT_EQ(ok("material_list", R"({"scope":{"kind":"general"}})")[0]["tags"], OJson::array());

  // Null removes the binding, which moves the material to the general ones.
  ok("material_set_product", OJson{{"id", of7}, {"productId", nullptr}}.dump());
  EXPECT_EQ(list_ids({{"scope", {{"kind", "general"}}}}), (std::vector<std::int64_t>{of7, general}));
  exec("UPDATE product SET deleted_at = 'x' WHERE id = ?1", p8);
  EXPECT_EQ(err("material_set_product", OJson{{"id", of7}, {"productId", p8}}.dump())["message"],
            "未找到: 商品 '8' 不存在");
  // typeof tells a real NULL from 0 or an empty text, and shows that the refused call left the row
  // as it was.
  EXPECT_EQ(text_of("SELECT typeof(product_id) FROM material_library WHERE id = ?1", of7), "null");
  EXPECT_EQ(err("material_set_product", OJson{{"id", 999}, {"productId", nullptr}}.dump())["message"],
            "未找到: 素材 '999' 不存在");
  // A deleted product's materials still show under "all".
  EXPECT_EQ(list_ids({{"scope", {{"kind", "product"}, {"product_id", 8}}}}), std::vector<std::int64_t>{of8});
  // An unknown scope is an error and does not fall back to listing everything.
  err("material_list", R"({"scope":{"kind":"bogus"}})");
}

TEST_F(MaterialLibrary, UpdateAndDeleteAnswerWhetherALiveRowChanged) {
  auto item = add(source("片.mp4"));
  const std::int64_t id = item["id"];
  const std::string file = item["file_path"];
  EXPECT_EQ(ok("material_update",
               OJson{{"id", id},
                     {"input", {{"title", " 新 "}, {"tags", {"a", "b"}}, {"visual_kind", "图表"}, {"prefer_opening", true}}}}
                   .dump()),
            true);
  // Nothing is changed here, but the answer is true because it reports that a live row was found.
  EXPECT_EQ(ok("material_update", OJson{{"id", id}, {"input", OJson::object()}}.dump()), true);
  auto now = ok("material_list", "{}")[0];
  // The title is stored as given, blanks included.
  EXPECT_EQ(now["title"], " 新 ");
  EXPECT_EQ(now["tags"], OJson({"a", "b"}));
  EXPECT_EQ(now["visual_kind"], "图表");
  EXPECT_EQ(now["prefer_opening"], true);
  // Keywords were not in the input, so they keep the value taken from the file name: an update
  // touches only the keys it is given.
  EXPECT_EQ(now["keywords"], "片");

  EXPECT_EQ(ok("material_delete", OJson{{"id", id}}.dump()), true);
  // The row is no longer live after the first call, so deleting it again answers false instead of
  // failing.
  EXPECT_EQ(ok("material_delete", OJson{{"id", id}}.dump()), false);
  EXPECT_EQ(ok("material_update", OJson{{"id", id}, {"input", OJson::object()}}.dump()), false);
  EXPECT_EQ(ok("material_list", "{}").size(), 0u);
  // Deleting the material leaves its file in place. Shots filled with a material store this same
  // path, so removing the file would leave them with nothing to show.
  EXPECT_TRUE(fs::exists(home_->data_dir() / file)) << "the file belongs to the library";
}

}  // namespace
}  // namespace scrivane::test
