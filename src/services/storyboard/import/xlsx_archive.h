// The zip of an .xlsx workbook, guarded before any part is parsed: by the
// sizes its headers declare and by the sizes it really inflates to. Every
// refusal is an ImportRefusal with the import's own text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "services/zip/zip_container.h"
#include "shared/lifetime.h"

namespace scrivane::storyboard {

// The archive over `bytes`; two entries of one name are refused, since which
// of them is the part would be a guess.
zip::ZipReader open_xlsx_zip(std::string_view bytes SCRIVANE_LIFETIMEBOUND);
// Each worksheet and the shared strings within kXlsxMaxPartBytes, the whole
// within kXlsxMaxTotalBytes, declared and inflated.
void guard_xlsx_sizes(const zip::ZipReader& z);
// A part's bytes, or none when the archive lacks it. Part names are matched
// without regard to ASCII case, the first entry winning.
std::optional<std::string> read_xlsx_part(const zip::ZipReader& z, const std::string& name);

}  // namespace scrivane::storyboard
