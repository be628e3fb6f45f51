// Folders that exports create inside a folder the user chose, and the cell
// text of the Markdown tables they write.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "shared/error.h"

namespace scrivane::exports {

// The work title as a file-name part; "未命名作品" when nothing is left.
std::string sanitize_work_folder_name(std::string_view title);

// Creates dest/base, else dest/base_2 … dest/base_99 when taken (never an
// existing folder); Custom "导出位置里同名的导出文件夹太多，请换个位置" after that.
Result<std::filesystem::path> make_unique_export_dir(const std::filesystem::path& dest, std::string_view base);

// The same names for a folder written under a temporary name first: whether
// any of them is free (Custom as above when none is), the temporary folder
// beside them (hidden, unique), and its rename to the first free name, never
// over an existing folder.
Result<void> check_export_dir_name_free(const std::filesystem::path& dest, std::string_view base);
Result<std::filesystem::path> rename_into_unique_export_dir(const std::filesystem::path& temp,
                                                            const std::filesystem::path& dest, std::string_view base);

// The temporary folder ".{base}.{8 hex digits}": made beside the final names
// and locked (flock) for as long as this object lives, so that a later export
// can tell the folder of one still running from what a killed one left.
// Removed with its files when the object goes, unless kept (renamed into place).
class TempExportDir {
 public:
  static Result<TempExportDir> make(const std::filesystem::path& dest, std::string_view base);
  TempExportDir(TempExportDir&& other) noexcept;
  TempExportDir& operator=(TempExportDir&&) = delete;
  ~TempExportDir();
  const std::filesystem::path& path() const { return dir_; }
  void keep() { keep_ = true; }

 private:
  TempExportDir(std::filesystem::path dir, int fd) : dir_(std::move(dir)), fd_(fd) {}
  std::filesystem::path dir_;
  int fd_ = -1;
  bool keep_ = false;
};

// Removes the hidden folders directly in `dest` whose name `is_ours` accepts
// and whose lock no export holds (their export was killed); links and files
// are left alone. The number removed.
std::size_t remove_abandoned_temp_export_dirs(const std::filesystem::path& dest, bool (*is_ours)(std::string_view name));

// CR dropped, LF as a space, "|" as "\|", trimmed.
std::string escape_markdown_cell(std::string_view text);

}  // namespace scrivane::exports
