// Tables of the storyboard import: Markdown, delimited text and .xlsx
// workbooks (written here with libxlsxwriter, zips crafted with libzip),
// the header aliases and the column mapping.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "import_support.h"

namespace scrivane::storyboard {
namespace {
namespace fs = std::filesystem;

// The check is non-fatal, so an import that succeeds against expectation still returns, with an
// empty text. The caller's comparison with the wanted message then fails too and shows which case
// it was.
std::string refused(const nlohmann::json& j) {
  auto p = run_storyboard_import(request(j));
  EXPECT_FALSE(p);
  return p ? "" : p.error().text();
}

using Fields = std::vector<std::optional<std::string>>;
// Keeps column order and drops the header names, so a test compares by position: the second entry
// belongs to the second column. A column mapped to no field stays in the list as nullopt instead
// of vanishing.
Fields fields(const ImportPreview& p) {
  Fields out;
  for (auto& m : p.mapping) out.push_back(m.field);
  return out;
}

TEST(ImportTables, HeaderMapping) {
  // An alias has to match the whole header: 备注 maps to notes in the workbook test below, while 备注1
  // matches nothing, is reported and loses its content.
  auto basic = ok({{"text", "场景 | 景别 | 动作 | 备注1\n---|---|---|---\n客厅 | 近景 | 开门 | x\n"}});
  EXPECT_EQ(basic.format, "table");
  EXPECT_EQ(basic.table_kind, "markdown");
  EXPECT_EQ(fields(basic), (Fields{"scene", "shot_type", "action", std::nullopt}));
  EXPECT_EQ(messages(basic), std::vector<std::string>{"以下列未匹配到任何字段，内容已忽略：备注1"});

  // Three differently written headers lead to shot_type. Their texts differ, so none is renamed as
  // a duplicate. The cells are joined by newlines in column order, 近景 then 特写 then 远景, and the
  // warning quotes the headers as typed.
  auto merged = ok({{"text", "Shot Type,shot_type,景别,动作\n近景,特写,远景,走\n"}});
  EXPECT_EQ(merged.table_kind, "delimited");
  ASSERT_EQ(merged.shots.size(), 1u);
  EXPECT_EQ(merged.shots[0].shot_type, "近景\n特写\n远景");
  EXPECT_EQ(messages(merged)[0], "多列映射到同一字段「shot_type」（Shot Type、shot_type、景别），内容已按换行合并");

  // Identical header texts are handled differently from aliases of one field. The second 对白 is
  // renamed and kept out of the automatic mapping, so its cell 再见 is dropped instead of being
  // merged into dialogue.
  auto dup = ok({{"text", "对白,对白,动作\n你好,再见,走\n"}});
  EXPECT_EQ(dup.headers, (std::vector<std::string>{"对白", "对白(2)", "动作"}));
  EXPECT_EQ(fields(dup), (Fields{"dialogue", std::nullopt, "action"}));
  EXPECT_EQ(messages(dup), (std::vector<std::string>{"表头「对白」重复，第 2 次出现的列已改名为「对白(2)」，不参与自动映射",
                                                     "以下列未匹配到任何字段，内容已忽略：对白(2)"}));

  // Without a header the first line is data, hence total_rows is 1, and the columns get made-up
  // names numbered from 1. Those names match no alias, so the preview has no shots until a
  // column_map is sent with the same text.
  auto no_header = ok({{"text", "客厅,走,雨夜\n"}, {"has_header", false}, {"format", "table"}});
  EXPECT_EQ(no_header.headers, (std::vector<std::string>{"列1", "列2", "列3"}));
  EXPECT_TRUE(no_header.shots.empty());
  EXPECT_EQ(no_header.total_rows, 1u);
  EXPECT_EQ(messages(no_header), std::vector<std::string>{"表格没有表头，请手动指定每一列对应的字段后重新解析"});
  // Field names in a column_map go through aliases as well: 场景, prompt and Visual Kind are all
  // accepted. 列9 names a column that the three-column table lacks, which costs a warning and not
  // the import.
  auto mapped = ok({{"text", "客厅,走,雨夜\n"},
                    {"has_header", false},
                    {"format", "table"},
                    {"column_map", {{{"header", "列1"}, {"field", "场景"}}, {{"header", "列3"}, {"field", "prompt"}},
                                    {{"header", "列9"}, {"field", "Visual Kind"}}}}});
  ASSERT_EQ(mapped.shots.size(), 1u);
  EXPECT_EQ(mapped.shots[0].scene, "客厅");
  EXPECT_EQ(mapped.shots[0].image_prompt, "雨夜");
  EXPECT_EQ(messages(mapped)[0], "列映射里的表头「列9」不在表格中，已忽略");

  // An empty field switches off a column that would have matched by itself. 动作 is not named in the
  // map and keeps its automatic mapping, so a map may be partial.
  auto unmapped = ok({{"text", "场景,动作\n客厅,走\n"}, {"column_map", {{{"header", "场景"}, {"field", ""}}}}});
  EXPECT_EQ(fields(unmapped), (Fields{std::nullopt, "action"}));
  // An unknown field name refuses the whole import, unlike the unknown header above. The message
  // lists the accepted names, so this text has to change whenever a field is added or renamed.
  EXPECT_EQ(refused({{"text", "场景,动作\n客厅,走\n"}, {"column_map", {{{"header", "场景"}, {"field", "标题"}}}}}),
            "列映射里的字段「标题」无效，可选：scene / shot_type / visual_kind / characters / action / dialogue / "
            "narration / emotion / camera / angle / composition / lens / lighting / speaker / image_prompt / "
            "video_prompt / negative_prompt / notes / shot_no");

  // With no usable header the rows are still counted, here 2, and the result is a preview with a
  // warning, not an error: the caller needs the headers to build a column_map. A table whose cells
  // are all blank is refused, as there is nothing to map.
  auto nothing = ok({{"text", "a,b\n1,2\n3,4\n"}, {"format", "table"}});
  EXPECT_EQ(nothing.total_rows, 2u);
  EXPECT_EQ(messages(nothing), std::vector<std::string>{
      "表头没有任何一列匹配到已知字段（场景 / 景别 / 动作 / 对白 / 提示词 …），请手动指定列映射后重新解析"});
  EXPECT_EQ(refused({{"text", ",\n\n"}, {"format", "table"}}), "表格里没有内容");

  // Two kinds of emptiness: the blank second line is not counted at all, while the line holding
  // just a comma is a row with empty cells and counts as skipped. The warning gives both
  // numberings, first data row and third line of the source.
  auto extra = ok({{"text", "场景,动作\n\n客厅,走,多余\n,\n"}});
  EXPECT_EQ(extra.skipped_empty_rows, 1u);
  EXPECT_EQ(messages(extra)[0], "第 1 行（原始第 3 行）：单元格数量超过表头列数，多出的内容已忽略");
}

TEST(ImportTables, TextForms) {
  // A <br/> in a cell becomes a newline, and an escaped bar is text and not a column border. The
  // alignment line is no row, and the lone row after the blank line adds no shot.
  auto md = ok({{"text", "| 动作 | 对白 |\n|:--|--:|\n| a<br/>b | x \\| y |\n\n| 动作 |\n"}});
  ASSERT_EQ(md.shots.size(), 1u);
  EXPECT_EQ(md.shots[0].action, "a\nb");
  EXPECT_EQ(md.shots[0].dialogue, "x | y");

  // The more frequent candidate wins: two semicolons against one comma. In the next case the comma
  // stands inside quotes and does not count, which leaves the tab.
  EXPECT_EQ(detect_delimiter("a;b;c,d\n"), U';');
  EXPECT_EQ(detect_delimiter("\"a,b\"\tc\n"), U'\t');
  // Inside quotes a comma, a doubled quote and a line break all belong to the cell. The doubled
  // quotes shrink to one, and the break does not end the row, so two physical lines give a single
  // shot.
  auto quoted = ok({{"text", "场景\t动作\n\"客厅,\"\"大\"\"\"\t\"走\n跑\"\n"}});
  ASSERT_EQ(quoted.shots.size(), 1u);
  EXPECT_EQ(quoted.shots[0].scene, "客厅,\"大\"");
  EXPECT_EQ(quoted.shots[0].action, "走\n跑");

  // Builds a header line of exactly n columns: one 动作 and n - 1 cells of x. The limit is
  // inclusive, so 200 passes and 201 is refused.
  auto row_of = [](std::size_t n) {
    std::string s = "动作";
    for (std::size_t i = 1; i < n; ++i) s += ",x";
    return s + "\n";
  };
  EXPECT_TRUE(run_storyboard_import(request({{"text", row_of(200)}, {"format", "table"}})));
  EXPECT_EQ(refused({{"text", row_of(201)}, {"format", "table"}}),
            "列数过多（单行超过 200 列），请检查分隔符是否选对，或删减列后再导入");
  // The Markdown reader has the same limit. The line has 202 bars, which enclose 201 cells.
  EXPECT_EQ(refused({{"text", "|" + std::string(201, '|') + "\n|-|\n"}}),
            "列数过多（单行超过 200 列），请检查分隔符是否选对，或删减列后再导入");

  // Two caps apply in turn. Of 20005 rows the first 20000 are scanned, and that is what total_rows
  // reports; of those the first 1000 become shots. The warnings keep that order, row cap in front
  // and shot cap at the end.
  std::string rows = "提示词,备注\n";
  for (int i = 0; i < 20005; ++i) rows += "p,n\n";
  auto cut = ok({{"text", rows}});
  EXPECT_EQ(cut.total_rows, 20000u);
  EXPECT_EQ(cut.shots.size(), 1000u);
  EXPECT_TRUE(cut.truncated);
  auto m = messages(cut);
  EXPECT_EQ(m.front(), "行数超过 20000，仅扫描前 20000 行");
  EXPECT_EQ(m.back(), "共 20000 行，超过单次上限 1000 镜，仅保留前 1000 镜，其余未导入");
}

// Gives each test a folder of its own, named after the process so that parallel runs do not meet,
// and removes it with its contents afterwards.
class Workbooks : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / fmt::format("sb-xlsx-{}", ::getpid());
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  // libxlsxwriter writes the file on close and frees the workbook there. The callback must
  // therefore not keep the workbook, sheet or format pointers, and the path is usable only once
  // this has returned.
  std::string book(const std::string& name, const std::function<void(lxw_workbook*)>& fill) {
    auto path = (dir / name).string();
    lxw_workbook* wb = workbook_new(path.c_str());
    fill(wb);
    EXPECT_EQ(workbook_close(wb), LXW_NO_ERROR);
    return path;
  }
  // Row and column count from 0 as in libxlsxwriter, so row 20000 is worksheet row 20001. The
  // header in A1 makes the sheet a valid table, which leaves the position of x as the thing under
  // test.
  std::string one_cell(const std::string& name, lxw_row_t row, lxw_col_t col) {
    return book(name, [&](lxw_workbook* wb) {
      auto* ws = workbook_add_worksheet(wb, "分镜");
      worksheet_write_string(ws, 0, 0, "动作", nullptr);
      worksheet_write_string(ws, row, col, "x", nullptr);
    });
  }
};

TEST_F(Workbooks, CellsAndSheets) {
  auto path = book("cells.xlsx", [](lxw_workbook* wb) {
    auto* ws = workbook_add_worksheet(wb, "镜头表");
    auto* date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd hh:mm");
    auto* elapsed = workbook_add_format(wb);
    format_set_num_format(elapsed, "[h]:mm:ss");
    const char* heads[] = {"动作", "对白", "备注", "旁白", "情绪", "角色"};
    for (lxw_col_t c = 0; c < 6; ++c) worksheet_write_string(ws, 0, c, heads[c], nullptr);
    // The first date is at midnight and must come out without a time; the second has one and must
    // keep it, seconds included.
    lxw_datetime day = {2024, 5, 1, 0, 0, 0}, morning = {2024, 5, 1, 8, 30, 0};
    worksheet_write_boolean(ws, 1, 0, 1, nullptr);
    worksheet_write_datetime(ws, 1, 1, &day, date);
    worksheet_write_datetime(ws, 1, 2, &morning, date);
    // Serial 60 is 29 February 1900 in the workbook date system, a day that never existed. It
    // stays the plain number 60, although the cell has a date format.
    worksheet_write_number(ws, 1, 3, 60, date);
    // An elapsed-time format counts hours past a day: 1.5 days are 36:00:00 and not a date with
    // 12:00.
    worksheet_write_number(ws, 1, 4, 1.5, elapsed);
    worksheet_write_string(ws, 1, 5, "林夜、苏晴", nullptr);
    worksheet_write_number(ws, 3, 3, 3.0, nullptr);
    worksheet_write_number(ws, 3, 4, -0.25, nullptr);
  });
  auto p = ok({{"file_path", path}});
  EXPECT_EQ(p.table_kind, "xlsx");
  EXPECT_EQ(p.encoding, std::nullopt);
  EXPECT_EQ(p.sheet, "镜头表");
  ASSERT_EQ(p.shots.size(), 2u);
  EXPECT_EQ(p.shots[0].action, "TRUE");
  EXPECT_EQ(p.shots[0].dialogue, "2024-05-01");
  EXPECT_EQ(p.shots[0].notes, "2024-05-01 08:30:00");
  EXPECT_EQ(p.shots[0].narration, "60");
  EXPECT_EQ(p.shots[0].emotion, "36:00:00");
  EXPECT_EQ(p.shots[0].characters, (std::vector<std::string>{"林夜", "苏晴"}));
  EXPECT_EQ(p.shots[1].narration, "3");
  EXPECT_EQ(p.shots[1].emotion, "-0.25");
  // Worksheet row 3 is empty and does not appear; row 4 keeps its number.
  EXPECT_EQ(messages(p), std::vector<std::string>{});

  // The whole part is the day and the fraction the time of day. The values sit on both sides of
  // the nonexistent serial 60: 59 is 28 February and 61 is 1 March. Below 1 there is no date, so
  // 0.25 gives 06:00:00 alone, and a negative value comes back as a number.
  EXPECT_EQ(xlsx_serial_date_text(59.5), "1900-02-28 12:00:00");
  EXPECT_EQ(xlsx_serial_date_text(61), "1900-03-01");
  EXPECT_EQ(xlsx_serial_date_text(0.25), "06:00:00");
  EXPECT_EQ(xlsx_serial_date_text(2958465.5), "9999-12-31 12:00:00");
  EXPECT_EQ(xlsx_serial_date_text(2958465.99999999), "2958465.99999999");  // rounds into year 10000
  EXPECT_EQ(xlsx_serial_date_text(-1), "-1");

  auto hidden = book("hidden.xlsx", [](lxw_workbook* wb) {
    auto* first = workbook_add_worksheet(wb, "草稿");
    auto* second = workbook_add_worksheet(wb, "空表");
    worksheet_write_string(first, 0, 0, "动作", nullptr);
    worksheet_write_string(first, 1, 0, "走", nullptr);
    // The first sheet is active by default and an active sheet cannot be hidden, so another one
    // has to be activated before worksheet_hide.
    worksheet_activate(second);
    worksheet_hide(first);
  });
  // The visible sheet is empty and the filled one hidden. The import does not pick the hidden
  // sheet by itself but names it, and the next call selects it explicitly, with the blanks around
  // the name trimmed.
  EXPECT_EQ(refused({{"file_path", hidden}}), "xlsx 里没有可见的非空工作表（隐藏的工作表：草稿，可用 sheet 参数显式指定）");
  auto chosen = ok({{"file_path", hidden}, {"sheet", " 草稿 "}});
  EXPECT_EQ(chosen.shots.size(), 1u);
  EXPECT_EQ(chosen.sheets, (std::vector<std::string>{"草稿", "空表"}));
  EXPECT_EQ(chosen.hidden_sheets, std::vector<std::string>{"草稿"});
  EXPECT_EQ(refused({{"file_path", hidden}, {"sheet", "别的"}}), "xlsx 里没有名为「别的」的工作表，可选：草稿、空表");
}

TEST_F(Workbooks, Limits) {
  const std::string too_big =
      "表格过大（行 / 列 / 单元格数超过上限：最多 20000 行、200 列、1000000 个有值单元格），请删减后再导入";
  EXPECT_EQ(refused({{"file_path", one_cell("row.xlsx", 20000, 0)}}), too_big);  // A20001
  EXPECT_EQ(refused({{"file_path", one_cell("gu.xlsx", 1, 202)}}), too_big);     // GU2
  // The x in column 200 has no header above it and does not widen the table: the headers come from
  // the first row, which has one.
  EXPECT_EQ(ok({{"file_path", one_cell("gr.xlsx", 1, 199)}}).headers.size(), 1u);  // GR2, the 200th column
  EXPECT_EQ(ok({{"file_path", one_cell("last.xlsx", 19999, 0)}}).shots.size(), 1u);

  // A shared-strings part of 70 MB is refused by its declared size.
  auto crafted = [&](const std::string& name, std::size_t bytes) {
    auto path = (dir / name).string();
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // zip_source_buffer does not copy, and libzip reads the buffer during zip_close, so the string
    // must live until then and is deleted after it. Spaces deflate to very little, which keeps the
    // archive far below the file size limit.
    auto* big = new std::string(bytes, ' ');
    zip_source_t* s = zip_source_buffer(z, big->data(), big->size(), 0);
    zip_file_add(z, "xl/sharedStrings.xml", s, 0);
    EXPECT_EQ(zip_close(z), 0);
    delete big;
    return path;
  };
  EXPECT_EQ(refused({{"file_path", crafted("bomb.xlsx", 70'000'000)}}),
            "xlsx 内部文件「xl/sharedStrings.xml」解压后超过 64 MB，疑似异常文件，已拒绝");
  // Ten bytes pass the size check, so this archive gets as far as being opened as a workbook and
  // fails there. Only the start of the message is compared, as the rest is the reader's own
  // reason.
  EXPECT_EQ(refused({{"file_path", crafted("small.xlsx", 10)}}).rfind("xlsx 打开失败（文件损坏或受密码保护）：", 0), 0u);

  // Headers that understate the part's size: the inflating guard still stops it.
  auto liar = crafted("liar.xlsx", 65 * 1024 * 1024);
  std::string bytes;
  {
    std::ifstream in(liar, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Overwrites four bytes in place, which keeps the archive's length and offsets intact. The
  // length is passed to std::string because the value contains NULs. The lambda returns nothing,
  // as ASSERT_NE requires, and a failed assertion leaves just the lambda.
  auto patch = [&](std::string_view signature, std::size_t offset) {
    auto at = bytes.find(signature);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at + offset, 4, std::string("\x00\x04\x00\x00", 4));  // 1 KiB
  };
  // The uncompressed size is stored twice: at offset 22 of the local header and at offset 24 of
  // the central one. Both are patched so that they agree on the false size.
  patch(std::string_view("PK\x03\x04", 4), 22);
  patch(std::string_view("PK\x01\x02", 4), 24);
  std::ofstream(liar, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_EQ(refused({{"file_path", liar}}),
            "xlsx 内部文件「xl/sharedStrings.xml」解压后超过 64 MB，疑似异常文件，已拒绝");
}

// Damage that the zip layer finds: two entries of one name, and a part whose
// bytes do not match the directory's CRC-32.
TEST_F(Workbooks, DamagedArchives) {
  auto path = book("two.xlsx", [](lxw_workbook* wb) {
    worksheet_write_string(workbook_add_worksheet(wb, "甲"), 0, 0, "动作", nullptr);
    worksheet_write_string(workbook_add_worksheet(wb, "乙"), 0, 0, "动作", nullptr);
  });
  std::string good;
  {
    std::ifstream in(path, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto write = [&](const std::string& name, const std::string& bytes) {
    auto p = (dir / name).string();
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    return p;
  };
  // The unchanged bytes must import first; otherwise the refusals below could come from the
  // copying and not from the damage.
  ASSERT_EQ(ok({{"file_path", write("good.xlsx", good)}}).table_kind, "xlsx");

  // The names stand in plain in the local and the central headers only.
  std::string twin = good;
  // Changing one digit keeps the name's length, so the zip offsets still hold. Index 19 is the
  // digit after "xl/worksheets/sheet". A changed name no longer matches, so searching again from
  // the same place moves on and the loop ends.
  for (auto at = twin.find("xl/worksheets/sheet2.xml"); at != std::string::npos;
       at = twin.find("xl/worksheets/sheet2.xml", at))
    twin[at + 19] = '1';
  EXPECT_EQ(refused({{"file_path", write("twin.xlsx", twin)}}),
            "xlsx 打开失败（不是有效的 zip 包或已损坏）：条目名重复：xl/worksheets/sheet1.xml");

  // The last copy of a name is its central header: the CRC is 30 bytes before it.
  std::string crc = good;
  // In a central header the name starts at byte 46 and the CRC-32 at byte 16, hence 30 bytes back.
  // XOR with a nonzero value is certain to change the byte, whatever it was.
  const auto central = crc.rfind("xl/styles.xml");
  ASSERT_NE(central, std::string::npos);
  crc[central - 30] = static_cast<char>(crc[central - 30] ^ 0x5a);
  EXPECT_EQ(refused({{"file_path", write("crc.xlsx", crc)}}).rfind("xlsx 内部文件「xl/styles.xml」解压失败：", 0), 0u);
}

}  // namespace
}  // namespace scrivane::storyboard
