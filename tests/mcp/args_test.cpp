// The argument readers and the local-file checks of tool arms.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "mcp/answer_paths.h"
#include "mcp/args.h"
#include "mcp/local_files.h"
#include "mcp/timestamp.h"
#include "shared/record.h"
#include "support/temp_dir.h"

namespace scrivane::mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Pins the exact values and error texts of the argument readers, from single keys up to whole
// records, Windows-form paths and files on disk. Most checks are tables or lists of inputs run
// through one reader, and a failed read is flattened to "kind: message", so a row compares the
// error kind and its wording in one string. The local-file tests build real files, links and a
// pipe in a temporary folder and reach the reader through one fixture helper. That fixture fakes
// the file-system type, so a network location can be tested without a mount.
std::string describe(const RpcError& e) { return e.kind + ": " + e.error; }

TEST(McpArgs, ReadersTakeOnlyTheirOwnJsonTypes) {
  // The integers sit at the edges of the types: 18446744073709551615 is the largest unsigned
  // 64-bit value, too big for a signed reader but fine for a count. 5.0 is a whole number written
  // as a float and still counts as no integer.
  const json args = json::parse(
      R"({"i":5,"neg":-2,"s":"12","f":5.0,"big":18446744073709551615,"blank":" \t","text":" a ","n":null,
          "list":["a",1,"b",null]})");
  EXPECT_EQ(required_int_arg(args, "i"), 5);
  EXPECT_EQ(required_int_arg(args, "neg"), -2);
  for (const char* key : {"n", "missing"})
    EXPECT_EQ(required_int_arg(args, key).error(), (RpcError{"error", fmt::format("缺少参数 {}（整数）", key)}));
  // A value that is there but no integer is named as such, not as missing.
  const json not_integers = json::parse(R"({"f":1.5,"s":"1","e":1e0,"big":18446744073709551616})");
  for (const char* key : {"f", "s", "e", "big"})
    EXPECT_EQ(required_int_arg(not_integers, key).error(), (RpcError{"error", fmt::format("参数 {} 必须是整数", key)}));
  for (const char* key : {"s", "f", "big"})
    EXPECT_EQ(required_int_arg(args, key).error().error, fmt::format("参数 {} 必须是整数", key));
  // Arguments that are not an object at all read as having no keys, so the answer is "missing" and
  // not a type error.
  EXPECT_EQ(required_int_arg(json::array({1}), "i").error().error, "缺少参数 i（整数）");
  // Blankness is judged without the surrounding spaces, yet the accepted text comes back
  // untrimmed.
  EXPECT_EQ(required_text_arg(args, "text"), " a ");
  for (const char* key : {"blank", "i", "n", "missing"})
    EXPECT_EQ(required_text_arg(args, key).error().error, fmt::format("缺少参数 {}（非空字符串）", key));
  // For an optional integer, null and a missing key both mean absent, while a value of another
  // kind is an error. The lenient readers below turn that error into absent as well.
  EXPECT_EQ(optional_int_arg(args, "n").value(), std::nullopt);
  EXPECT_EQ(optional_int_arg(args, "missing").value(), std::nullopt);
  EXPECT_EQ(optional_int_arg(args, "i").value(), 5);
  EXPECT_EQ(optional_int_arg(args, "s").error().error, "参数 s 必须是整数");
  EXPECT_EQ(lenient_int_arg(args, "s"), std::nullopt);
  EXPECT_EQ(lenient_int_arg(args, "neg"), -2);
  // A count has no negative values, so -2 is dropped here though the lenient integer reader
  // returns it.
  EXPECT_EQ(lenient_count_arg(args, "neg"), std::nullopt);
  EXPECT_EQ(lenient_count_arg(args, "big"), 18446744073709551615ull);
  // Unlike the required reader, this one hands back a blank string as it stands; it drops values
  // that are no string.
  EXPECT_EQ(get_str_arg(args, "blank"), " \t");
  EXPECT_EQ(get_str_arg(args, "i"), std::nullopt);
  // An element that is no text is refused, not dropped, at the record's key.
  EXPECT_EQ(json_string_list_field(args, "list", "tag_list").error().error,
            "tag_list[1]: invalid type: integer `1`, expected a string");
  EXPECT_EQ(json_string_list_field(Json{{"tags", {"a", "b"}}}, "tags", "tags").value(),
            (std::vector<std::string>{"a", "b"}));
  // A value that is no list at all reads as absent here, whereas the record reader further down
  // refuses it for a list field.
  EXPECT_EQ(json_string_list_field(args, "s", "s").value(), std::nullopt);
  EXPECT_EQ(scope_arg_error(std::nullopt, "chapter", "chapterId").error().error, "scope=chapter 需要参数 chapterId（整数）");
  // The value changes with the clock, so just its length is pinned.
  EXPECT_EQ(local_timestamp().size(), 14u);
}

// A record of every field kind the door's reader takes.
struct KindsRecord {
  SCRIVANE_RECORD(KindsRecord);
  std::int64_t project_id = 0;
  std::string name;
  std::optional<std::int64_t> provider_id;
  std::optional<std::string> hint;
  std::optional<std::vector<std::string>> traits;
  std::optional<Count> chapter_count;
  bool strip_ai_marks = true;
  std::optional<std::string> outline;
  // The order of these calls is the order in which fields are read, and so decides which of two
  // bad fields is reported. The names are the snake_case ones; the reader derives the camelCase
  // key from them.
  template <class V> void visit(V& v) {
    v.req("project_id", project_id); v.req("name", name); v.opt("provider_id", provider_id); v.opt("hint", hint);
    v.opt("traits", traits); v.opt("chapter_count", chapter_count); v.def("strip_ai_marks", strip_ai_marks);
    v.opt("outline", outline);
  }
};

TEST(McpArgs, ARequestRecordIsReadUnderItsCamelCaseKeysWithTheToolReaders) {
  const json args = json::parse(
      R"({"projectId":3,"name":"林夜","providerId":2,"hint":null,"traits":["a","b"],"chapterCount":4294967298,
          "outline":"大纲","project_id":9})");
  // The second argument lists fields to leave unread: "outline" is present in the JSON but must
  // stay empty in the record.
  auto read = read_tool_record<KindsRecord>(args, {"outline"});
  ASSERT_TRUE(read) << describe(read.error());
  // The JSON also holds project_id 9; getting 3 shows that this reader looks at the camelCase key
  // alone.
  EXPECT_EQ(read->project_id, 3);
  EXPECT_EQ(read->name, "林夜");
  EXPECT_EQ(read->provider_id, 2);
  EXPECT_EQ(read->hint, std::nullopt);  // null: absent
  EXPECT_EQ(read->traits, (std::vector<std::string>{"a", "b"}));
  // 4294967298 is 2^32 + 2, so cutting it to 32 bits leaves 2. A negative or fractional count is
  // refused instead, as the cases below show.
  EXPECT_EQ(read->chapter_count, 2u);  // the low 32 bits
  EXPECT_TRUE(read->strip_ai_marks);   // missing: the record's default
  EXPECT_EQ(read->outline, std::nullopt);  // a key the tool does not take
  // The first failing field ends the read, in the record's order; a value
  // of another kind is refused, not dropped.
  const json base = {{"projectId", 3}, {"name", "林夜"}};
  // Copies the valid base and changes one key, so any refusal must come from that key.
  auto with = [&base](const char* key, json value) {
    json out = base;
    out[key] = std::move(value);
    return out;
  };
  struct Case {
    json args;
    // Required fields are named in the error by their camelCase key, the optional and defaulted
    // ones by their snake_case name.
    std::string want;
  } cases[] = {
      {json::array({3, "林夜"}), "error: 缺少参数 projectId（整数）"},
      {{{"projectId", "3"}, {"name", " "}}, "error: 参数 projectId 必须是整数"},
      {{{"projectId", 3}, {"name", " "}}, "error: 缺少参数 name（非空字符串）"},
      {with("traits", {"a", nullptr}), "error: traits[1]: invalid type: null, expected a string"},
      {with("traits", "a"), "error: traits: invalid type: string \"a\", expected a sequence"},
      {with("providerId", "2"), "error: provider_id: invalid type: string \"2\", expected i64"},
      {with("hint", 7), "error: hint: invalid type: integer `7`, expected a string"},
      {with("chapterCount", -1), "error: chapter_count: invalid value: integer `-1`, expected u32"},
      {with("chapterCount", 1.5), "error: chapter_count: invalid type: floating point `1.5`, expected u32"},
      {with("stripAiMarks", "no"), "error: strip_ai_marks: invalid type: string \"no\", expected a boolean"},
  };
  for (const auto& c : cases) {
    auto r = read_tool_record<KindsRecord>(c.args);
    EXPECT_EQ(r ? "ok" : describe(r.error()), c.want) << c.args.dump();
  }
  EXPECT_EQ(camel_case_key("strip_ai_marks"), "stripAiMarks");
}

TEST(McpArgs, AbsolutePathsAreAddedOnlyBesideNonEmptyMediaPaths) {
  // The three states of a media path: empty, set and null. Just the set one gains an absolute
  // twin; for the others the key is left out, not written as null.
  json shot = {{"image_path", ""}}, task = {{"result_path", "media/v.mp4"}}, none = {{"result_path", nullptr}};
  add_absolute_path_field(shot, "/data", "image_path", "image_absolute_path");
  add_absolute_path_field(task, "/data", "result_path", "result_absolute_path");
  add_absolute_path_field(none, "/data", "result_path", "result_absolute_path");
  EXPECT_FALSE(shot.contains("image_absolute_path"));
  EXPECT_EQ(task["result_absolute_path"], "/data/media/v.mp4");
  EXPECT_FALSE(none.contains("result_absolute_path"));
}

TEST(McpArgs, WindowsFormPathsFollowTheDriveAndColonRules) {
  struct Case {
    // Outer spaces and one pair of quotes are stripped before the form is judged, so a quoted
    // empty string ends as a missing argument. Slashes count in either direction, both after the
    // drive and in the double slash of a network share.
    std::string path, want;  // want: the accepted path, or "kind: message"
  } cases[] = {
      {R"(  "C:\素材\a.txt"  )", R"(C:\素材\a.txt)"},
      {R"(c:\a.txt)", R"(c:\a.txt)"},
      {"C:/x/a.txt", "C:/x/a.txt"},
      {"//server/share/a.txt", "denied: p 不允许使用网络共享（UNC）或设备路径（\\\\、//、\\\\?\\、\\\\.\\、\\??\\ 开头），请先把文件放到本机磁盘"},
      {R"(\\?\C:\a.txt)", "denied: p 不允许使用网络共享（UNC）或设备路径（\\\\、//、\\\\?\\、\\\\.\\、\\??\\ 开头），请先把文件放到本机磁盘"},
      {R"(\??\C:\a.txt)", "denied: p 不允许使用网络共享（UNC）或设备路径（\\\\、//、\\\\?\\、\\\\.\\、\\??\\ 开头），请先把文件放到本机磁盘"},
      {R"(C:\a.txt:stream)", "error: p 含非法冒号：只允许盘符后的冒号（不支持 NTFS 备用数据流等写法）"},
      {"C:a.txt", "error: p 必须是本机绝对路径（如 C:\\素材\\a.txt；相对路径、C:a.txt、\\a.txt 这类写法都不接受）"},
      {R"(\a.txt)", "error: p 必须是本机绝对路径（如 C:\\素材\\a.txt；相对路径、C:a.txt、\\a.txt 这类写法都不接受）"},
      {R"( "" )", "error: 缺少参数 p（本机文件绝对路径）"},
  };
  for (const auto& c : cases) {
    auto r = check_windows_abs_path(c.path, "p");
    EXPECT_EQ(r ? *r : describe(r.error()), c.want) << c.path;
  }
}

class McpLocalFile : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.protected_dirs = {dir_.path() / "appdata"};
    fs::create_directories(dir_.path() / "appdata");
    // Stands in for the system's own answer on where a file lives: paths below "remote" report
    // NFS, the rest another type. A link outside that folder is refused too, so the reader has to
    // ask about the path the link leads to.
    context_.fs_type = [this](int, const fs::path& p) -> std::optional<std::int64_t> {
      if (p.string().starts_with((dir_.path() / "remote").string())) return 0x6969;  // NFS
      return 0xEF53;
    };
  }
  std::string make(const std::string& name, std::size_t bytes) {
    const std::string path = dir_.file(name);
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary that closes at the end of the statement, so all bytes are on disk
    // before the path is returned.
    std::ofstream(path) << std::string(bytes, 'a');
    return path;
  }
  // The default limit is 10 × 1024 × 1024 = 10485760 bytes. The order of the extensions below
  // shows up in the refusal text, "csv / txt".
  std::string check(const std::string& path, std::uint64_t limit = 10485760) {
    static constexpr std::string_view kExt[] = {"csv", "txt"};
    auto r = read_local_file_arg(json{{"filePath", path}}, "filePath", kExt, limit, context_);
    return r ? "ok" : describe(r.error());
  }
  test::TempDir dir_;
  LocalFileContext context_;
};

TEST_F(McpLocalFile, PathsAreCheckedBeforeAnyByteIsRead) {
  const std::string a = make("a.csv", 3);
  EXPECT_EQ(check("  \"" + a + "\" "), "ok");
  EXPECT_TRUE(check("//srv/a.csv").starts_with("denied: filePath 不允许使用网络共享")) << check("//srv/a.csv");
  EXPECT_EQ(check("a.csv"),
            "error: filePath 必须是本机绝对路径（如 C:\\素材\\a.txt；相对路径、C:a.txt、\\a.txt 这类写法都不接受）");
  EXPECT_EQ(check(""), "error: 缺少参数 filePath（非空字符串）");
  // The file exists, so its type is the one reason left to refuse it.
  EXPECT_EQ(check(make("a.xlsx", 1)), "error: filePath 的文件类型不支持（只接受 csv / txt）");
  EXPECT_EQ(check(dir_.file("none.csv")), "error: filePath 指向的文件不存在");
  // The folder and the pipe carry an allowed extension; otherwise they would be refused by name
  // and the check of what they are would not be reached.
  fs::create_directories(dir_.path() / "folder.csv");
  EXPECT_EQ(check(dir_.file("folder.csv")), "error: filePath 指向的是文件夹，请传具体文件");
  // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
  // reader that simply opened it would hang the test.
  ASSERT_EQ(mkfifo(dir_.file("pipe.csv").c_str(), 0600), 0);
  EXPECT_EQ(check(dir_.file("pipe.csv")), "error: filePath 指向的不是普通文件");
}

TEST_F(McpLocalFile, SizeLimitIsInclusive) {
  // One byte apart. Both would print as 10.00 MB, which is why the message gives exact byte counts
  // too.
  const std::string at = make("at.txt", 10485760), over = make("over.txt", 10485761);
  EXPECT_EQ(check(at), "ok");
  EXPECT_EQ(check(over),
            "error: filePath 文件过大（10485761 字节 ≈ 10.00 MB，上限 10485760 字节 = 10 MB）");
}

TEST_F(McpLocalFile, LinksAreFollowedToWhereTheyLead) {
  // 40 links in a chain: too many hops.
  const std::string target = make("t.csv", 1);
  std::string prev = target;
  // l0 points at the file and each later link at the one before, so l39 is 40 links away from it
  // and l3 just 4.
  for (int i = 0; i < 40; ++i) {
    const std::string link = dir_.file("l" + std::to_string(i) + ".csv");
    fs::create_symlink(prev, link);
    prev = link;
  }
  EXPECT_EQ(check(prev), "error: filePath 经过的符号链接层数过多（可能成环）");
  EXPECT_EQ(check(dir_.file("l3.csv")), "ok");

  // A link whose name is allowed, to a file whose type is not.
  fs::create_symlink(make("real.xlsx", 1), dir_.file("fake.csv"));
  EXPECT_EQ(check(dir_.file("fake.csv")), "error: filePath 实际指向的文件类型不支持（只接受 csv / txt）");

  // A network file system, reached directly or through a link.
  const std::string remote = make("remote/r.csv", 1);
  fs::create_symlink(remote, dir_.file("to_remote.csv"));
  for (const auto& p : {remote, dir_.file("to_remote.csv")})
    EXPECT_EQ(check(p), "denied: filePath 实际指向网络位置（映射的网络驱动器或指向网络的链接），请先把文件放到本机磁盘");

  // The program's own folder, directly or through a link: never read.
  const std::string db = make("appdata/app.csv", 1);
  // The link is on the folder and not on the file, so looking at the last part of the path alone
  // would miss it.
  fs::create_symlink(dir_.path() / "appdata", dir_.path() / "innocent");
  for (const auto& p : {db, dir_.file("innocent/app.csv")})
    EXPECT_TRUE(check(p).starts_with("denied: filePath 指向应用自己的目录")) << check(p);
}

}  // namespace
}  // namespace scrivane::mcp
