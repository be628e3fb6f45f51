// The export tools through the dispatcher: the destination check in front of
// the page's export operations, and what lands on disk.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "mcp/dispatch.h"
#include "mcp/mcp_support.h"
#include "support/app_fixture.h"

namespace scrivane::mcp {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Runs the export tools by name against a real data folder and database, then reads the
// destination folder to see what landed there. The fixture stores one work with a chapter and a
// finished film, plus the media files behind them; the tests pass a destination beside that data
// and compare either the written bytes or the full refusal text. Together they pin three rules: a
// destination is checked before it is written, an overwrite swaps the name for a new file, and a
// failed export leaves the folder as it was.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class McpExport : public test::AppTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, since the inserts and the data folder below need the running
    // app.
    AppTest::SetUp();
    insert("INSERT INTO project (title) VALUES ('潮汐')");
    // The rows refer to each other by id 1, and the tests use the same ids, so the work goes in
    // before its chapter and the chapter before its film.
    insert("INSERT INTO chapter (project_id, title, content) VALUES (1, '第一章', '海水涨了。')");
    insert("INSERT INTO film_task (project_id, chapter_id, status, result_path) VALUES (1, 1, 'done', 'storyboard_films/f.mp4')");
    // The upper-case extension is deliberate: a test exports this file as .jpeg, which must be
    // taken as the same type.
    write(app().data_dir() / "storyboard_images/a.JPG", "jpeg bytes");
    write(app().data_dir() / "storyboard_images/b.png", "png bytes");
    write(app().data_dir() / "storyboard_films/f.mp4", "film bytes");
    // The destination folder lies outside the app's own data; a destination inside that would be
    // refused.
    out_ = home_->dir().path() / "out";
    fs::create_directories(out_);
  }
  RpcResult<Json> tool(const std::string& name, json args) { return dispatch_local(app().mcp_host(), name, std::move(args)); }
  std::string error_of(const std::string& name, json args) { return outcome_text(tool(name, std::move(args))); }
  // Builds the path as text and creates nothing, so a test can also name files that must not come
  // to exist.
  std::string dest(const std::string& name) const { return (out_ / name).string(); }
  fs::path out_;
};

TEST_F(McpExport, EachToolWritesItsFileAndEchoesTheDestination) {
  // Padded with spaces and quotes. The answer echoes the text exactly as given, while the file
  // lands at the cleaned path.
  const std::string quoted = "  \"" + dest("shot.jpeg") + "\" ";
  auto media = tool("export_media_file", {{"relPath", "storyboard_images/a.JPG"}, {"dest", quoted}});
  ASSERT_TRUE(media) << media.error().error;
  EXPECT_EQ(*media, (json{{"ok", true}, {"dest", quoted}}));
  EXPECT_EQ(read(out_ / "shot.jpeg"), "jpeg bytes");

  // The caller names a chapter, not a path: the film is found through the chapter's film_task row.
  auto film = tool("export_chapter_film", {{"chapterId", 1}, {"dest", dest("film.mp4")}});
  ASSERT_TRUE(film) << film.error().error;
  EXPECT_EQ(read(out_ / "film.mp4"), "film bytes");

  ASSERT_TRUE(tool("export_novel", {{"projectId", 1}, {"format", "txt"}, {"dest", dest("n.txt")}}));
  EXPECT_NE(read(out_ / "n.txt").find("海水涨了。"), std::string::npos);

  auto package = tool("export_project_package", {{"projectId", 1}, {"dest", dest("p.zip")}});
  ASSERT_TRUE(package) << package.error().error;
  // A zip archive starts with the letters PK.
  EXPECT_EQ(read(out_ / "p.zip").substr(0, 2), "PK");
  // Nothing but the exports themselves is left in the folder.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out_)) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared. The
  // exact list also catches a leftover temporary file.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"film.mp4", "n.txt", "p.zip", "shot.jpeg"}));
}

TEST_F(McpExport, DestinationsAreRefusedInTheirOwnWords) {
  write(out_ / "old.png", "old");
  fs::create_directories(out_ / "dir.png");
  // A link that looks like an ordinary folder but leads into the app's data: a destination through
  // it must be refused like a direct one.
  fs::create_directory_symlink(app().data_dir(), out_ / "into_data");
  const std::string png = "storyboard_images/b.png";
  struct Case {
    json args;
    // The rows also pin the order of checks. With "notes.txt" and the number 5 as destination, the
    // media type is complained of first. The last two rows have a good destination and fail on the
    // source instead.
    std::string want;
  } cases[] = {
      {{{"relPath", png}, {"dest", (app().data_dir() / "x.png").string()}},
       "error: dest 不能落在应用自己的目录之内（应用数据 / 本地数据 / 日志 / 缓存目录，那里存放数据库、密钥、端点令牌与浏览器数据），请选择应用之外的目录"},
      {{{"relPath", png}, {"dest", (out_ / "into_data" / "x.png").string()}},
       "error: dest 不能落在应用自己的目录之内（应用数据 / 本地数据 / 日志 / 缓存目录，那里存放数据库、密钥、端点令牌与浏览器数据），请选择应用之外的目录"},
      {{{"relPath", png}, {"dest", dest("old.png")}},
       "error: dest 指向的文件已存在，默认不覆盖；如需覆盖请传 overwrite=true"},
      {{{"relPath", png}, {"dest", dest("old.png")}, {"overwrite", "yes"}}, "error: overwrite 必须是布尔值 true / false"},
      {{{"relPath", png}, {"dest", dest("dir.png")}, {"overwrite", true}},
       "error: dest 已存在且不是普通文件（目录等不会被覆盖）"},
      {{{"relPath", png}, {"dest", dest("CON.png")}},
       "error: dest 的文件名不合法（保留设备名、非法字符或以点 / 空格结尾）"},
      {{{"relPath", png}, {"dest", dest("x.png.")}},
       "error: dest 的文件名不合法（保留设备名、非法字符或以点 / 空格结尾）"},
      {{{"relPath", png}, {"dest", dest("x.jpg")}}, "error: dest 的扩展名不允许（这个工具只能导出为 png）"},
      {{{"relPath", png}, {"dest", dest("missing/x.png")}},
       "error: dest 的父目录不存在（不会自动创建，请先建好目录）"},
      {{{"relPath", png}, {"dest", dest("old.png") + "/x.png"}}, "error: dest 的父路径不是文件夹"},
      {{{"relPath", png}, {"dest", "out/x.png"}},
       "error: dest 必须是本机绝对路径（如 C:\\素材\\a.txt；相对路径、C:a.txt、\\a.txt 这类写法都不接受）"},
      {{{"relPath", "notes.txt"}, {"dest", 5}}, "error: relPath 不是可导出的媒体文件（只支持图片 / 视频 / 音频产物）"},
      {{{"relPath", "../app.db.png"}, {"dest", dest("y.png")}},
       "error: 参数无效: relPath 只能是媒体产物的相对路径（取自分镜的 image_path、媒体任务的 result_path 等，如 storyboard_images/…），不接受绝对路径或其它目录"},
      {{{"relPath", "storyboard_images/gone.png"}, {"dest", dest("z.png")}}, "notfound: 未找到: 文件不存在或已被删除"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(error_of("export_media_file", c.args), c.want);
  }
  // The rows aimed at this file include a refused overwrite value, "yes", which must not count as
  // true.
  EXPECT_EQ(read(out_ / "old.png"), "old");
  // A missing parent folder is refused, not created on the way.
  EXPECT_FALSE(fs::exists(out_ / "missing"));
  // A refused or failed export leaves no file behind.
  EXPECT_FALSE(fs::exists(out_ / "y.png"));
  EXPECT_FALSE(fs::exists(out_ / "z.png"));
  EXPECT_FALSE(fs::exists(app().data_dir() / "x.png"));

  // The format is matched by exact case and judged before the destination, which is the number 1
  // here and goes unmentioned.
  EXPECT_EQ(error_of("export_novel", {{"projectId", 1}, {"format", "TXT"}, {"dest", 1}}),
            "error: format 只能是 txt / md / zip，收到「TXT」");
  // The allowed extension follows the chosen format: n.txt is a fine name for txt but not for md.
  EXPECT_EQ(error_of("export_novel", {{"projectId", 1}, {"format", "md"}, {"dest", dest("n.txt")}}),
            "error: dest 的扩展名不允许（这个工具只能导出为 md）");
  EXPECT_EQ(error_of("export_project_package", {{"projectId", 1}, {"dest", dest("aux.zip")}}),
            "error: dest 的文件名不合法（保留设备名、非法字符或以点 / 空格结尾）");
  // The destination passes its check and the unknown work fails afterwards, so this covers the
  // path where an export has already been let through.
  EXPECT_EQ(error_of("export_novel", {{"projectId", 9}, {"format", "md"}, {"dest", dest("n.md")}}),
            "notfound: 未找到: 作品不存在");
  EXPECT_FALSE(fs::exists(out_ / "n.md"));
  // This becomes chapter 2, which has no film.
  insert("INSERT INTO chapter (project_id, title) VALUES (1, '第二章')");
  EXPECT_EQ(error_of("export_chapter_film", {{"chapterId", 2}, {"dest", dest("f.mp4")}}),
            "error: 参数无效: 本章还没有成片，无法导出");
}

TEST_F(McpExport, OverwriteReplacesAFileButNeverFollowsALink) {
  // The name is replaced, the file it named is never written: an open
  // descriptor of the old file still reads its bytes.
  write(out_ / "old.png", "old");
  write(out_ / "film.mp4", "old film");
  // Both files are opened before the overwrite, so the streams stay tied to the old contents
  // whatever the names point to later.
  std::ifstream held_png(out_ / "old.png"), held_film(out_ / "film.mp4");
  ASSERT_TRUE(tool("export_media_file", {{"relPath", "storyboard_images/b.png"}, {"dest", dest("old.png")}, {"overwrite", true}}));
  ASSERT_TRUE(tool("export_chapter_film", {{"chapterId", 1}, {"dest", dest("film.mp4")}, {"overwrite", true}}));
  EXPECT_EQ(read(out_ / "old.png"), "png bytes");
  EXPECT_EQ(read(out_ / "film.mp4"), "film bytes");
  std::stringstream old_bytes;
  // Reading starts here, after both exports. Had an export written into the existing file, the new
  // bytes would show up in place of "old" and "old film".
  old_bytes << held_png.rdbuf() << "|" << held_film.rdbuf();
  EXPECT_EQ(old_bytes.str(), "old|old film");
  // A failed overwrite keeps the file, and no file of its own is left.
  EXPECT_EQ(error_of("export_media_file", {{"relPath", "storyboard_images/gone.png"}, {"dest", dest("old.png")},
                                           {"overwrite", true}}),
            "notfound: 未找到: 文件不存在或已被删除");
  // These bytes come from the successful overwrite above; the failed one must not have emptied or
  // removed the file.
  EXPECT_EQ(read(out_ / "old.png"), "png bytes");
  // Overwrite permits replacing a file but does not require one to be there.
  ASSERT_TRUE(tool("export_media_file", {{"relPath", "storyboard_images/b.png"}, {"dest", dest("new.png")}, {"overwrite", true}}));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"film.mp4", "new.png", "old.png"}));

  // A link planted as the destination, to a file the caller wants replaced.
  const fs::path victim = home_->dir().path() / "victim.zip";
  write(victim, "precious");
  fs::create_symlink(victim, out_ / "p.zip");
  // The link is refused with either value, and without overwrite the message names the link and
  // not an existing file. Both tools run with a .zip name, so the extension cannot be what stops
  // them.
  for (json overwrite : {json(false), json(true)}) {
    EXPECT_EQ(error_of("export_project_package", {{"projectId", 1}, {"dest", dest("p.zip")}, {"overwrite", overwrite}}),
              "error: dest 本身是符号链接 / 联接点，不允许作为导出目标");
    EXPECT_EQ(error_of("export_novel", {{"projectId", 1}, {"format", "zip"}, {"dest", dest("p.zip")}, {"overwrite", overwrite}}),
              "error: dest 本身是符号链接 / 联接点，不允许作为导出目标");
  }
  // Neither the linked file nor the link itself may change.
  EXPECT_EQ(read(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(out_ / "p.zip"));

  ASSERT_TRUE(tool("export_novel", {{"projectId", 1}, {"format", "md"}, {"dest", dest("n.md")}}));
  ASSERT_TRUE(tool("export_novel", {{"projectId", 1}, {"format", "md"}, {"dest", dest("n.md")}, {"overwrite", true},
                                    {"appendWordCount", true}}));
  EXPECT_NE(read(out_ / "n.md").find("潮汐"), std::string::npos);
}

// An overwrite replaces the name by a complete file that keeps the old
// file's mode, so a private file stays private; a new file gets the usual
// mode. A failed export leaves no name of its own.
TEST_F(McpExport, AReplacedFileKeepsItsModeAndAFailedOneLeavesNothing) {
  // The arguments lack a destination and the overwrite flag; the loop adds the first for the
  // initial export and the second for the repeat.
  struct Case {
    std::string tool, name;
    json args;
  } cases[] = {
      {"export_media_file", "a.png", {{"relPath", "storyboard_images/b.png"}}},
      {"export_chapter_film", "f.mp4", {{"chapterId", 1}}},
      {"export_novel", "n.md", {{"projectId", 1}, {"format", "md"}}},
      {"export_project_package", "p.zip", {{"projectId", 1}}},
  };
  // The process mask can be read just by setting it, so a value is put in and the old one restored
  // at once.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    json args = c.args;
    args["dest"] = dest(c.name);
    ASSERT_TRUE(tool(c.tool, args));
    struct stat st {};
    ASSERT_EQ(::stat(dest(c.name).c_str(), &st), 0);
    // A new file gets 0644 less the bits of the mask: with a mask of 022 that is 0644, with 077 it
    // is 0600.
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
    ::chmod(dest(c.name).c_str(), 0600);
    args["overwrite"] = true;
    ASSERT_TRUE(tool(c.tool, args));
    ASSERT_EQ(::stat(dest(c.name).c_str(), &st), 0);
    // The mode was narrowed to 0600 between the two exports. A replacement made with the usual
    // mode would, under a mask of 022, come out as 0644 and open the file to others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // The failures come after the destination's check.
  EXPECT_EQ(error_of("export_novel", {{"projectId", 9}, {"format", "txt"}, {"dest", dest("gone.txt")}}),
            "notfound: 未找到: 作品不存在");
  // A chapter that does not exist gets the same answer as one without a film.
  EXPECT_EQ(error_of("export_chapter_film", {{"chapterId", 9}, {"dest", dest("gone.mp4")}}),
            "error: 参数无效: 本章还没有成片，无法导出");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // Neither gone.txt nor gone.mp4 may appear, nor any temporary name from the four overwrites.
  EXPECT_EQ(names, (std::vector<std::string>{"a.png", "f.mp4", "n.md", "p.zip"}));
}

}  // namespace
}  // namespace scrivane::mcp
