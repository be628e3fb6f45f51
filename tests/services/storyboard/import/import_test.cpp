// Storyboard import of pasted text and text files: input choice, file
// checks, decoding, format choice, the JSON / block / prompt parsers and
// the collector's caps.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "import_support.h"
#include "shared/text.h"

namespace scrivane::storyboard {
namespace {
namespace fs = std::filesystem;

// Besides returning the text, this requires that a refusal is of kind InvalidInput, so each case
// that uses it checks the error kind as well. On an unexpected success it returns an empty text,
// which fails the caller's comparison.
std::string refused(const nlohmann::json& j, std::string_view data_dir = {}) {
  auto p = run(j, data_dir);
  EXPECT_FALSE(p);
  if (p) return "";
  EXPECT_EQ(p.error().kind(), AppError::Kind::InvalidInput);
  return p.error().text();
}

// One folder per test, made before it and removed after it, so files of one test cannot be seen by
// the next.
class ImportFiles : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / fmt::format("sb-import-{}", ::getpid());
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  // Binary mode and an explicit size let any bytes through, NULs included. The stream is a
  // temporary, closed before the path is returned. Folders in the name are not created, so they
  // must exist beforehand.
  std::string write(const std::string& name, std::string_view bytes) {
    auto p = dir / name;
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
};

TEST_F(ImportFiles, InputChoiceAndFileChecks) {
  auto txt = write("a.txt", "第一镜的提示词\n");
  EXPECT_EQ(refused({{"text", "x"}, {"file_path", txt}}), "text 与 file_path 只能二选一");
  EXPECT_EQ(refused({{"text", " \n "}}), "没有可解析的内容：请粘贴文本或选择文件");
  // Blank text does not count as given, so it does not clash with file_path. The path is cleaned
  // of outer blanks and quotes, even when they are uneven: two in front and one behind here.
  EXPECT_EQ(ok({{"text", "  \n"}, {"file_path", " \"\"" + txt + "\" "}}).shots.size(), 1u);

  // Both size limits are inclusive. One byte more is refused, and as the message rounds to one
  // decimal it shows 2.0 MB against a limit of 2 MB.
  EXPECT_EQ(ok({{"text", std::string(kImportMaxTextBytes, 'a')}}).shots.size(), 1u);
  EXPECT_EQ(refused({{"text", std::string(kImportMaxTextBytes + 1, 'a')}}),
            "粘贴内容过大（2.0 MB，上限 2 MB），请改用文件导入或分批粘贴");

  EXPECT_EQ(refused({{"file_path", (dir / "missing.txt").string()}}), "文件不存在：" + (dir / "missing.txt").string());
  // The folder, like the pipe below, has an accepted suffix, so a check of the suffix cannot be
  // what refuses it.
  fs::create_directories(dir / "sub.txt");
  EXPECT_EQ(refused({{"file_path", (dir / "sub.txt").string()}}), "选中的是文件夹，请选择具体文件");
  // Opening a pipe for reading would wait for a writer, so the import has to look at the file type
  // first; without that this test would hang.
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  EXPECT_EQ(refused({{"file_path", (dir / "pipe.txt").string()}}), "选中的不是普通文件");
  // There is no suffix here, yet the message is about the file type: that check comes before the
  // one on the suffix.
  EXPECT_EQ(refused({{"file_path", "/dev/null"}}), "选中的不是普通文件");
  EXPECT_EQ(refused({{"file_path", write("分镜.docx", "x")}}),
            "不支持的文件类型「.docx」（仅支持 csv / tsv / txt / xlsx / json / md）");
  EXPECT_EQ(refused({{"file_path", write("分镜", "x")}}),
            "不支持的文件类型「.」（仅支持 csv / tsv / txt / xlsx / json / md）");
  // The upper-case suffix is accepted as xlsx, which brings the file to the check of its first
  // bytes.
  EXPECT_EQ(refused({{"file_path", write("分镜.XLSX", "not a zip")}}), "文件不是有效的 xlsx（文件头不是 zip）");
  // Four bytes are no workbook, but the complaint is about the format: the contradiction is found
  // before the archive is opened.
  EXPECT_EQ(refused({{"file_path", write("a.xlsx", std::string_view("PK\x03\x04", 4))}, {"format", "prompts"}}),
            "xlsx 文件只能按「表格」格式解析");

  // The limit on pasted text does not apply to files: this one is 10 MB against 2 MB for pasting.
  EXPECT_EQ(ok({{"file_path", write("max.txt", std::string(kImportMaxFileBytes, 'a'))}}).shots.size(), 1u);
  EXPECT_EQ(refused({{"file_path", write("big.txt", std::string(kImportMaxFileBytes + 1, 'a'))}}),
            "文件过大（10.0 MB，上限 10 MB）");

  // The program's own data folder is off limits, also through a link.
  fs::create_directories(dir / "data");
  // The folder above has to exist before this write. The link lies outside it, so comparing the
  // path as given would let it pass; its target decides. The calls without a data_dir bar no
  // folder.
  auto inner = write("data/secret.json", "[]");
  fs::create_symlink(inner, dir / "link.json");
  EXPECT_EQ(refused({{"file_path", inner}}, (dir / "data").string()), "不能导入本应用数据文件夹里的文件，请先把文件复制到别处");
  EXPECT_EQ(refused({{"file_path", (dir / "link.json").string()}}, (dir / "data").string()),
            "不能导入本应用数据文件夹里的文件，请先把文件复制到别处");
}

TEST_F(ImportFiles, Decoding) {
  std::string table = "场景,动作\n客厅,她推门进来\n";
  // 场景,动作 / 客厅,她推门进来 in GBK.
  std::string gbk = "\xB3\xA1\xBE\xB0,\xB6\xAF\xD7\xF7\n\xBF\xCD\xCC\xFC,\xCB\xFD\xCD\xC6\xC3\xC5\xBD\xF8\xC0\xB4\n";
  auto utf8 = ok({{"file_path", write("u.csv", table)}});
  auto gb = ok({{"file_path", write("g.csv", gbk)}});
  EXPECT_EQ(utf8.encoding, "UTF-8");
  EXPECT_EQ(gb.encoding, "GBK");
  // The encoding is the one permitted difference. Once it is made equal, comparing the whole JSON
  // shows that mapping, shots, warnings and counts do not depend on how the file was encoded.
  gb.encoding = utf8.encoding;
  EXPECT_EQ(gb.to_json(), utf8.to_json());
  ASSERT_EQ(gb.shots.size(), 1u);
  EXPECT_EQ(gb.shots[0].action, "她推门进来");

  // The literal is split because a hex escape takes as many hex digits as follow, and the letter a
  // would be read as part of the last byte.
  EXPECT_EQ(ok({{"file_path", write("b.txt", "\xEF\xBB\xBF" "a\n")}}).encoding, "UTF-8 (BOM)");
  EXPECT_EQ(ok({{"text", "a"}}).encoding, std::nullopt);
  std::string le = "\xFF\xFE";
  // Writes each character as a little-endian unit, low byte first and then a zero. Four form feeds
  // among six characters would be far above the 2 % allowed elsewhere.
  for (char c : std::string("a\x0c\x0c\x0c\x0c\n")) le += {c, '\0'};
  auto utf16 = ok({{"file_path", write("le.txt", le)}});  // control characters are not counted after a mark
  EXPECT_EQ(utf16.encoding, "UTF-16LE");
  EXPECT_EQ(refused({{"file_path", write("bad16.txt", "\xFE\xFF\xD8\x00")}}), "文件按 UTF-16BE 解码失败，可能已损坏");
  // A byte order mark settles the encoding. Bad bytes after it are reported as damage under that
  // encoding and do not lead to a try with GBK.
  EXPECT_EQ(refused({{"file_path", write("bad8.txt", "\xEF\xBB\xBF\xFF")}}), "文件按 UTF-8 解码失败，可能已损坏");
  EXPECT_EQ(refused({{"file_path", write("nul.txt", std::string("a\0b", 3))}}),
            "文件看起来是二进制文件（含 NUL 字节），不是文本");
  // 0x81 cannot start a UTF-8 character, and in GBK it needs a second byte of at least 0x40, which
  // 0x20 is not. So both decoders fail.
  EXPECT_EQ(refused({{"file_path", write("neither.txt", "\x81\x20\xFF")}}),
            "无法识别文件编码（既不是 UTF-8 也不是 GBK），可能不是文本文件");

  // 100 characters: two form feeds pass, three are more than 2 %.
  auto with_feeds = [](int n) { return std::string(static_cast<std::size_t>(n), '\f') + std::string(100 - n, 'a'); };
  EXPECT_TRUE(run({{"file_path", write("ff2.txt", with_feeds(2))}}));
  EXPECT_EQ(refused({{"file_path", write("ff3.txt", with_feeds(3))}}), "文件含大量控制字符，疑似二进制 / 乱码，不是文本");
}

TEST(ImportText, FencesAndJsonChoice) {
  auto fenced = ok({{"text", "好的，下面是分镜：\n```json\n[{\"场景\":\"客厅\",\"动作\":\"开门\"}]\n```\n"}});
  EXPECT_EQ(fenced.format, "json");
  ASSERT_EQ(fenced.shots.size(), 1u);
  ASSERT_FALSE(fenced.warnings.empty());
  // The warning has row 0 because it concerns the whole input; warnings about entries count from
  // 1.
  EXPECT_EQ(fenced.warnings[0], (ImportWarning{0, std::nullopt, "format", "已忽略围栏外的说明文字（只取 ``` 代码块里的内容）"}));

  // Three fences: left alone, read as a prompt list.
  auto three = ok({{"text", "```\na\n```\n```\n"}});
  EXPECT_EQ(three.format, "prompts");
  EXPECT_EQ(three.shots.size(), 4u);

  // Comments and trailing commas are tolerated in both modes. The notice appears when the format
  // was detected and is left out when the caller asked for JSON.
  auto lenient = ok({{"text", "[{\"scene\":\"a\",\"action\":\"b\",},]"}});
  EXPECT_EQ(lenient.format, "json");
  EXPECT_EQ(lenient.shots.size(), 1u);
  EXPECT_EQ(messages(lenient), std::vector<std::string>{"JSON 含注释或尾逗号，已按宽松规则容忍后解析"});
  EXPECT_TRUE(ok({{"text", "[{\"scene\":\"a\",\"action\":\"b\",},]"}, {"format", "json"}}).warnings.empty());

  // A web address keeps its slashes; the comment after it goes.
  auto url = ok({{"text", "[{\"prompt\":\"见 https://example.com/a//b\"} // 参考图\n]"}});
  ASSERT_EQ(url.shots.size(), 1u);
  EXPECT_EQ(url.shots[0].image_prompt, "见 https://example.com/a//b");

  // Column 8 is the closing brace where a value was due. The start and the end of the message are
  // compared, leaving the parser's own wording open. The advice to switch format is given only
  // when JSON was guessed, not when it was requested.
  EXPECT_EQ(refused({{"text", "[{\"a\": }]"}}).rfind("JSON 解析失败（第 1 行第 8 列：", 0), 0u);
  EXPECT_TRUE(refused({{"text", "[{\"a\": }]"}}).ends_with("。若这不是 JSON，请把格式切换为「提示词清单」或「分块文本」"));
  EXPECT_FALSE(refused({{"text", "[{\"a\": }]"}, {"format", "json"}}).ends_with("「分块文本」"));
  // A fault inside a Chinese word must not quote half of its bytes.
  EXPECT_EQ(refused({{"text", "镜头一：雨巷"}, {"format", "json"}}),
            "JSON 解析失败（第 1 行第 1 列：syntax error while parsing value - invalid literal）");
  // A number out of range has no position in the message, unlike the syntax errors above.
  EXPECT_EQ(refused({{"text", "[1e999]"}, {"format", "json"}}),
            "JSON 解析失败（number overflow parsing '1e999'）");
  // Removed text becomes spaces, one per character and not per byte, and line breaks stay: the
  // comment's first line has four characters, though 注 alone takes three bytes. This keeps line
  // and column in later parse errors true to the source.
  EXPECT_EQ(relax_json_text("/* 注\nb */[1,] // 释"), "    \n    [1 ]     ");
}

TEST(ImportText, JsonDocuments) {
  // The empty data array stands first in the text and still does not win over shots.
  auto data_then_shots = ok({{"text", R"({"data":[],"shots":[{"场景":"雨巷","动作":"走"}]})"}});
  EXPECT_EQ(data_then_shots.shots.size(), 1u);

  // An array under an unknown key is taken when it is the single candidate. With two of them, as
  // in the next case, the choice would be a guess, so the import refuses and lists the keys in
  // name order, not in text order.
  EXPECT_EQ(ok({{"text", R"({"meta":{"a":1},"list":[{"动作":"走"}]})"}}).shots.size(), 1u);
  EXPECT_EQ(refused({{"text", R"({"b":[{"动作":"走"}],"a":[{"动作":"跑"}]})"}}),
            "JSON 顶层对象里找不到分镜数组（已尝试 shots / scenes / storyboard / items / data / 分镜 / 镜头）；实际顶层键：a、b");
  EXPECT_EQ(refused({{"text", "{}"}, {"format", "json"}}),
            "JSON 顶层对象里找不到分镜数组（已尝试 shots / scenes / storyboard / items / data / 分镜 / 镜头）；实际顶层键：（无）");
  EXPECT_EQ(refused({{"text", "3"}, {"format", "json"}}), "JSON 顶层需是分镜数组，或含分镜数组的对象");

  // total_rows counts all three elements. The number 3 is skipped with a warning under its
  // position from 1, the empty object silently as an empty row.
  auto mixed = ok({{"text", R"([{"动作":"走"}, 3, {}])"}});
  EXPECT_EQ(mixed.shots.size(), 1u);
  EXPECT_EQ(mixed.total_rows, 3u);
  EXPECT_EQ(mixed.skipped_empty_rows, 1u);
  EXPECT_EQ(messages(mixed), std::vector<std::string>{"第 2 项不是对象，已跳过"});
  EXPECT_EQ(mixed.warnings[0].row, 2u);

  auto strings = ok({{"text", R"(["雨夜","街头"])"}});
  ASSERT_EQ(strings.shots.size(), 2u);
  EXPECT_EQ(strings.shots[1].image_prompt, "街头");
  EXPECT_EQ(messages(strings).back(), "数组里有 2 个字符串元素，已按提示词逐条导入（每条成为一镜的出图提示词）");

  // Names are split inside array elements and 小明 is kept once. Scalars in an array are joined by
  // newlines and null is dropped. An object has no text form, so it is ignored, and the warning
  // names the key as written, 对白, not dialogue.
  auto values = ok({{"text", R"([{"角色":["小明","小红、小明"],"镜号":3,"prompt":["a",1,true,null],"对白":{"x":1}}])"}});
  ASSERT_EQ(values.shots.size(), 1u);
  EXPECT_EQ(values.shots[0].characters, (std::vector<std::string>{"小明", "小红"}));
  EXPECT_EQ(values.shots[0].image_prompt, "a\n1\ntrue");
  ASSERT_EQ(values.warnings.size(), 1u);
  EXPECT_EQ(values.warnings[0], (ImportWarning{1, std::nullopt, "对白", "第 1 项的字段「对白」是对象，不支持，已忽略"}));
}

TEST(ImportText, CapsAndDraftChecks) {
  std::string lines;
  for (int i = 1; i <= 1001; ++i) lines += fmt::format("提示 {}\n", i);
  auto many = ok({{"text", lines}});
  EXPECT_EQ(many.format, "prompts");
  EXPECT_EQ(many.shots.size(), 1000u);
  EXPECT_TRUE(many.truncated);
  EXPECT_EQ(many.total_rows, 1001u);
  EXPECT_EQ(messages(many).back(), "共 1001 条，超过单次上限 1000 镜，仅保留前 1000 镜，其余未导入");

  // Each of the 350 rows gives one warning. The first 300 are kept and one line sums up the other
  // 50, which makes 301. The unknown framing is reported but its value stays in the shot.
  std::string framings = "景别,提示词\n";
  for (int i = 0; i < 350; ++i) framings += "大远景,p\n";
  auto capped = ok({{"text", framings}});
  ASSERT_EQ(capped.warnings.size(), 301u);
  EXPECT_EQ(capped.warnings[0].message, "第 1 行（原始第 2 行）：景别「大远景」不在 远景 / 全景 / 中景 / 近景 / 特写 内，已保留原值");
  EXPECT_EQ(capped.warnings[0].field, "shot_type");
  EXPECT_EQ(capped.warnings.back().message, "另有 50 条警告因数量过多已省略");

  shots::ShotDraft d;
  // Names may be separated by either comma, a slash, a blank or a semicolon, and a second call
  // adds to the list without repeating 苏晴. Plain texts also accumulate, joined by a newline, and a
  // blank value adds nothing, not even an empty line.
  set_draft_field(d, "characters", " 林夜，苏晴/林夜 老周; ");
  set_draft_field(d, "characters", "苏晴、阿福");
  set_draft_field(d, "scene", "客厅");
  set_draft_field(d, "scene", "  ");
  set_draft_field(d, "scene", "走廊");
  set_draft_field(d, "shot_no", "7");
  EXPECT_EQ(d.characters, (std::vector<std::string>{"林夜", "苏晴", "老周", "阿福"}));
  EXPECT_EQ(d.scene, "客厅\n走廊");
  EXPECT_FALSE(is_empty_draft(d));
  shots::ShotDraft blank;
  // Whitespace alone does not make a draft count as filled.
  blank.notes = " \n";
  EXPECT_TRUE(is_empty_draft(blank));
}

TEST(ImportText, Blocks) {
  // Text after a heading on the same line is read as fields, and one line can hold several labels.
  // A Markdown heading counts too. 镜头三 has nothing below it and gives no shot, hence 2 and not 3.
  auto blocks = ok({{"text", "镜头1：场景：客厅\n景别：近景 动作：她推门进来\n\n## 第二镜\n动作：开门\n镜头三\n"}});
  EXPECT_EQ(blocks.format, "blocks");
  ASSERT_EQ(blocks.shots.size(), 2u);
  EXPECT_EQ(blocks.shots[0].scene, "客厅");
  EXPECT_EQ(blocks.shots[0].shot_type, "近景");
  EXPECT_EQ(blocks.shots[0].action, "她推门进来");
  EXPECT_EQ(blocks.shots[1].action, "开门");

  // Without headings, a label that repeats starts a new block. The first block is left with a
  // scene alone; it is kept, but reported as having no picture, prompt, dialogue or narration.
  auto repeated = ok({{"text", "场景：客厅\n场景：走廊\n动作：跑"}, {"format", "blocks"}});
  ASSERT_EQ(repeated.shots.size(), 2u);
  EXPECT_EQ(repeated.shots[1].scene, "走廊");
  EXPECT_EQ(repeated.shots[1].action, "跑");
  EXPECT_EQ(messages(repeated)[0], "第 1 块（原始第 1 行）：空镜头（画面 / 提示词 / 对白 / 旁白均为空），已保留");

  // Lines with neither heading nor label are gathered into the action of a single shot. As that is
  // often not what was meant, the notice suggests another format.
  auto merged = ok({{"text", "a\nb\nc\nd\ne"}, {"format", "blocks"}});
  ASSERT_EQ(merged.shots.size(), 1u);
  EXPECT_EQ(merged.shots[0].action, "a\nb\nc\nd\ne");
  EXPECT_EQ(messages(merged), std::vector<std::string>{"共 5 行合并成 1 镜，若不符合预期请切换格式（如「提示词清单」或表格）"});

  auto split = split_labeled_fields("场景：客厅 景别：近景 动作：她推门进来");
  ASSERT_TRUE(split);
  EXPECT_FALSE(split->leading);
  EXPECT_EQ(split->pairs, (std::vector<std::pair<std::string, std::string>>{
                              {"scene", "客厅"}, {"shot_type", "近景"}, {"action", "她推门进来"}}));
  // Text before the first known label is returned separately as leading. 说明 is no known label, so
  // it stays inside the value of 动作 together with its colons, and values are trimmed.
  auto leading = split_labeled_fields("推门 动作：走 说明:一:二 对白： 你好");
  ASSERT_TRUE(leading);
  EXPECT_EQ(leading->leading, "推门");
  EXPECT_EQ(leading->pairs, (std::vector<std::pair<std::string, std::string>>{
                                {"action", "走 说明:一:二"}, {"dialogue", "你好"}}));
  // A colon alone does not make a field, and a line that opens with a shot heading is not split
  // either, though 场景 is a known label.
  EXPECT_FALSE(split_labeled_fields("他说：你好"));
  EXPECT_FALSE(split_labeled_fields("镜头1 场景：客厅"));
  // The result is the text after the heading, with the bold marks removed. An empty text means a
  // heading with nothing after it and nullopt means no heading, so callers must tell the two
  // apart.
  EXPECT_EQ(match_shot_heading("**Shot 12.** 雨夜"), "雨夜");
  EXPECT_EQ(match_shot_heading("第十二镜"), "");
  EXPECT_FALSE(match_shot_heading("镜子里的她"));
}

TEST(ImportText, Prompts) {
  auto header = ok({{"text", "提示词\na\nb"}});
  ASSERT_EQ(header.shots.size(), 2u);
  EXPECT_EQ(messages(header)[0], "首行「提示词」是表头名，已跳过（原始第 1 行）");
  // A header name on the only line is kept as a prompt; skipping it would leave nothing to import.
  EXPECT_EQ(ok({{"text", "提示词"}}).shots.size(), 1u);

  // The number is cut off the prompt, and a heading without text is not counted, so total_rows is
  // 1 for two lines.
  auto headings = ok({{"text", "Shot 2: 雨夜街头\n镜头2\n"}, {"format", "prompts"}});
  ASSERT_EQ(headings.shots.size(), 1u);
  EXPECT_EQ(headings.shots[0].image_prompt, "雨夜街头");
  EXPECT_EQ(headings.total_rows, 1u);

  // Blank lines separate the prompts here, and the line break inside a paragraph becomes a space.
  // An unknown split value already fails when the request is read, so that case calls read
  // directly: the request helper expects no error.
  auto para = ok({{"text", "a\nb\n\nc"}, {"prompts_split", "paragraph"}});
  ASSERT_EQ(para.shots.size(), 2u);
  EXPECT_EQ(para.shots[0].image_prompt, "a b");
  EXPECT_TRUE(para.warnings.empty());
  shots::ImportParseRequest r;
  EXPECT_TRUE(json_read::read(nlohmann::json{{"prompts_split", "lines"}}, r));
}

TEST(ImportText, PreviewJsonShape) {
  auto p = ok({{"text", "a"}});
  auto j = p.to_json();
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  // The order is part of the check, so to_json must keep the order of insertion and not sort its
  // keys. Encoding and sheet are present even though pasted text has neither.
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "encoding", "headers", "mapping", "shots", "warnings",
                                            "total_rows", "skipped_empty_rows", "truncated", "sheets", "sheet",
                                            "hidden_sheets", "table_kind"}));
  // Case is folded and blanks, underscores, hyphens and full-width brackets are dropped, so
  // spellings that differ in these alone become the same text.
  EXPECT_EQ(text::normalize_header_text(" Shot_Type（画面-描述）"), "shottype画面描述");
}

}  // namespace
}  // namespace scrivane::storyboard
