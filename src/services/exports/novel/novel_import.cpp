/*
 * Turns a novel file into a work row and its chapter rows. import_novel_text does the reading,
 * decoding and splitting first and passes the finished list to write_work_with_chapters, so no
 * file work happens while the database lock is held.
 */
#include "services/exports/novel/novel_import.h"

#include "services/works/row_writers.h"
#include "shared/text.h"

namespace scrivane::exports {

Result<std::int64_t> write_work_with_chapters(db::SharedDb& db, const works::ProjectInput& input,
                                              const std::vector<SplitChapter>& chapters) {
  // Declared before `tx` and so destroyed after it: the transaction ends while the lock is still
  // held.
  auto conn = TRY(db.lock());
  auto tx = TRY(db::Transaction::begin(*conn, "BEGIN IMMEDIATE"));
  auto project_id = TRY(works::insert_project_row(*conn, input));
  // The work is new: numbering by hand is the same as after-the-last and
  // spares one query per chapter; one prepared insert serves them all.
  auto writer = TRY(works::ChapterRowWriter::prepare(*conn, project_id));
  std::int64_t index = 0;
  // The word count is taken from the same content that is stored; three chapters get the numbers
  // 0, 1 and 2.
  for (const auto& c : chapters) TRY(writer.insert(c.title, c.content, text::count_words(c.content), index++));
  TRY(tx.commit());
  return project_id;
}

Result<std::int64_t> import_novel_text(db::SharedDb& db, const std::string& title,
                                       const std::optional<std::string>& genre, const std::filesystem::path& path,
                                       std::string_view rule, const std::optional<std::string>& custom) {
  if (text::is_blank(title)) return fail(AppError::invalid_input("书名不能为空"));
  auto text = TRY(read_novel_text_file(path));
  auto chapters = TRY(split_novel_chapters(text, rule, custom));
  if (chapters.empty()) return fail(AppError::invalid_input("未能切分出任何章节"));
  works::ProjectInput input;
  input.title = title;
  input.genre = genre;
  input.status = "连载中";
  return write_work_with_chapters(db, input, chapters);
}

}  // namespace scrivane::exports
