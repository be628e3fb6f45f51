/*
 * Opens a workbook's zip, checks its sizes and hands out single parts as strings. The three
 * functions are meant to be called in that order: open_xlsx_zip gives the reader, guard_xlsx_sizes
 * walks all its file entries, and read_xlsx_part then inflates one part into memory. The guard
 * keeps no result; it either returns or throws, so a caller that skips it is left with only the
 * total cap inside read_xlsx_part. Failures of the zip layer come back as values and are turned
 * into ImportRefusal here.
 */
#include "services/storyboard/import/xlsx_archive.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include <fmt/format.h>

#include "services/storyboard/import/import.h"
#include "shared/text.h"

namespace scrivane::storyboard {
namespace {

using zip::ZipEntry;
using zip::ZipReader;

// Compares in lower case because read_xlsx_part does too; otherwise "XL/Worksheets/sheet1.xml"
// would be readable without falling under the per-part limit.
bool is_xml_part(std::string_view name) {
  auto l = text::ascii_lower(name);
  return l == "xl/sharedstrings.xml" || (l.starts_with("xl/worksheets/") && l.ends_with(".xml"));
}

std::string part_too_big(std::string_view name) {
  return fmt::format("xlsx 内部文件「{}」解压后超过 {} MB，疑似异常文件，已拒绝", name, kXlsxMaxPartBytes >> 20);
}
std::string total_too_big() {
  return fmt::format("xlsx 压缩包解压后总体积超过 {} MB，疑似异常文件，已拒绝", kXlsxMaxTotalBytes >> 20);
}
[[noreturn]] void open_failed(std::string_view why) {
  throw ImportRefusal{fmt::format("xlsx 打开失败（不是有效的 zip 包或已损坏）：{}", why)};
}

std::unique_ptr<zip::ByteSource> open_entry(const ZipReader& z, const ZipEntry& entry) {
  auto src = z.open_entry(entry);
  if (!src) open_failed(src.error().text());
  return std::move(*src);
}

}  // namespace

ZipReader open_xlsx_zip(std::string_view bytes SCRIVANE_LIFETIMEBOUND) {
  auto z = ZipReader::open_bytes(bytes);
  if (!z) open_failed(z.error().text());
  std::unordered_set<std::string_view> names;
  for (const ZipEntry& e : z->entries())
    if (!names.insert(e.name).second) open_failed(fmt::format("条目名重复：{}", e.name));
  return std::move(*z);
}

// Both guards of the archive: the sizes its headers declare, then the sizes
// it really inflates to, into nothing, so a lying header is caught before
// any part is held in memory.
void guard_xlsx_sizes(const ZipReader& z) {
  std::uint64_t declared = 0;
  for (const ZipEntry& e : z.entries()) {
    if (e.name.ends_with("/")) continue;
    const std::uint64_t size = e.uncompressed_size;
    if (is_xml_part(e.name) && size > kXlsxMaxPartBytes) throw ImportRefusal{part_too_big(e.name)};
    // The sum sticks at the maximum instead of wrapping, so huge declared sizes cannot add up to a
    // small total.
    declared = size > UINT64_MAX - declared ? UINT64_MAX : declared + size;
    if (declared > kXlsxMaxTotalBytes) throw ImportRefusal{total_too_big()};
  }
  std::uint64_t budget = kXlsxMaxTotalBytes;
  static thread_local char buffer[8192];
  for (const ZipEntry& e : z.entries()) {
    if (e.name.ends_with("/")) continue;
    bool xml = is_xml_part(e.name);
    std::uint64_t allowance = xml ? std::min(budget, kXlsxMaxPartBytes) : budget;
    auto f = open_entry(z, e);
    std::uint64_t got = 0;
    while (got <= allowance) {
      // Asks for at most one byte beyond the allowance. With 10 allowed and 10 read, one more is
      // requested: none means an exact fit, one makes got 11 and ends the loop.
      auto want = std::min<std::uint64_t>(sizeof buffer, allowance + 1 - got);
      auto n = f->read(buffer, static_cast<std::size_t>(want));
      if (!n) throw ImportRefusal{fmt::format("xlsx 内部文件「{}」解压失败：{}", e.name, n.error().text())};
      if (*n == 0) break;
      got += *n;
    }
    if (got > allowance) {
      // When the remaining total was the tighter bound, got stops at or below the part limit, and
      // the total is reported instead.
      if (xml && got > kXlsxMaxPartBytes) throw ImportRefusal{part_too_big(e.name)};
      throw ImportRefusal{total_too_big()};
    }
    // Cannot wrap, as got is at most the allowance, which never exceeds budget.
    budget -= got;
  }
}

// A part's bytes, or none when the archive lacks it. Part names are matched
// without regard to ASCII case, the first entry winning.
std::optional<std::string> read_xlsx_part(const ZipReader& z, const std::string& name) {
  const std::string wanted = text::ascii_lower(name);
  const ZipEntry* entry = nullptr;
  for (const ZipEntry& e : z.entries())
    if (text::ascii_lower(e.name) == wanted) {
      entry = &e;
      break;
    }
  if (!entry) return std::nullopt;
  auto src = z.open_entry(*entry);
  if (!src) throw ImportRefusal{fmt::format("xlsx 打开失败（文件损坏或受密码保护）：{}", src.error().text())};
  std::string out;
  // The guards above bound every part; the declared size only presizes.
  out.reserve(std::min<std::uint64_t>(entry->uncompressed_size, kXlsxMaxPartBytes));
  char buffer[8192];
  while (true) {
    auto n = (*src)->read(buffer, sizeof buffer);
    if (!n) throw ImportRefusal{fmt::format("xlsx 内部文件「{}」解压失败：{}", name, n.error().text())};
    if (*n == 0) break;
    if (out.size() + *n > kXlsxMaxTotalBytes) throw ImportRefusal{total_too_big()};
    out.append(buffer, *n);
  }
  return out;
}

}  // namespace scrivane::storyboard
