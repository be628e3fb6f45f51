#include "services/exports/export_folder.h"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "shared/io_error.h"
#include "shared/text.h"

namespace scrivane::exports {
namespace fs = std::filesystem;

std::string sanitize_work_folder_name(std::string_view title) { return sanitize_file_name(title, "未命名作品"); }

Result<fs::path> make_unique_export_dir(const fs::path& dest, std::string_view base) {
  for (int n = 1; n <= 99; ++n) {
    const fs::path candidate = dest / (n == 1 ? std::string(base) : fmt::format("{}_{}", base, n));
    if (::mkdir(candidate.c_str(), 0755) == 0) return candidate;
    if (errno != EEXIST) return fail(io_error(candidate.native(), errno));
  }
  return fail(AppError::custom("导出位置里同名的导出文件夹太多，请换个位置"));
}

std::string escape_markdown_cell(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') out.push_back(' ');
    else if (c == '|') out += "\\|";
    else out.push_back(c);
  }
  return std::string(text::trim_whitespace(out));
}

}  // namespace scrivane::exports
