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
Result<std::filesystem::path> make_temp_export_dir(const std::filesystem::path& dest, std::string_view base);
Result<std::filesystem::path> rename_into_unique_export_dir(const std::filesystem::path& temp,
                                                            const std::filesystem::path& dest, std::string_view base);

// CR dropped, LF as a space, "|" as "\|", trimmed.
std::string escape_markdown_cell(std::string_view text);

}  // namespace scrivane::exports
