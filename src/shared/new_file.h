// New media files. Their names carry a one-second stamp, so two jobs of one
// owner in the same second would meet on a name: a name is claimed by
// creating the file exclusively, the next numbered variant when it is taken,
// and no file the program names is ever written over.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "shared/error.h"

namespace scrivane {

struct ClaimedFile {
  std::string rel;  // media path
  std::filesystem::path abs;
};

// The n-th candidate name: "{stem}{tail}" for n = 1, else "{stem}_{n}{tail}".
std::string numbered_file_name(std::string_view stem, std::string_view tail, int n);

// Creates the media folder `folder_rel` (with its parents), then in it the
// empty file of the first name of name_for(1), name_for(2), … that does not
// exist yet. `kind` names the file in the error when every name is taken
// ("同名文件过多，无法分配新的{kind}名").
Result<ClaimedFile> claim_new_media_file(const std::filesystem::path& data_dir, std::string_view folder_rel,
                                         const std::function<std::string(int)>& name_for,
                                         std::string_view kind = "文件");

// A claimed file holding `bytes`; answers its media path. A failed write
// removes the file.
Result<std::string> write_new_media_file(const std::filesystem::path& data_dir, std::string_view folder_rel,
                                         const std::function<std::string(int)>& name_for, std::string_view bytes,
                                         std::string_view kind = "文件");

// A claimed file holding a copy of `src`; answers its media path. A failed
// copy removes the file.
Result<std::string> copy_to_new_media_file(const std::filesystem::path& data_dir, std::string_view folder_rel,
                                           const std::function<std::string(int)>& name_for,
                                           const std::filesystem::path& src, std::string_view kind = "文件");

// A complete copy of `src` under the first free name of name_for(1),
// name_for(2), …: the bytes go to a temporary file in the folder, which then
// takes the name by a hard link (exclusive, and never visible half-written;
// where links are refused, by a rename over the exclusively claimed name).
// A failure leaves neither file; answers the media path.
Result<std::string> copy_in_new_media_file(const std::filesystem::path& data_dir, std::string_view folder_rel,
                                           const std::function<std::string(int)>& name_for,
                                           const std::filesystem::path& src, std::string_view kind = "文件");

// A new, empty folder "{parent}/{prefix}_XXXXXX" (parents created) that no
// other job shares.
Result<std::filesystem::path> make_unique_dir(const std::filesystem::path& parent, std::string_view prefix);

}  // namespace scrivane
