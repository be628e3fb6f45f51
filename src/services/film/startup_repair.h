// The start-up repair of film builds that an earlier run left unfinished:
// variant and chapter tasks still pending or running are failed, their work
// folders (and the variants' half-made films) removed. Runs before anything else uses the database.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "database/db.h"

namespace scrivane::film {

inline constexpr std::string_view kRepairLogTarget = "scrivane_lib";

// Marks unfinished variant tasks failed with "应用已退出，渲染未完成"; a
// failure is logged and start-up goes on.
void fail_leftover_variant_tasks(db::SharedDb& db);
// Removes the work folders of variant builds and the half-made films of
// tasks that the crash left unfinished.
void cleanup_variant_work_files(db::SharedDb& db, const std::filesystem::path& data_dir);

// Whole-chapter builds that an exit interrupted stay "running" for ever
// otherwise: they are failed with the same text, their work folders
// ("film_work/{task}") removed, and so are the films they were writing that
// no task row refers to. Failures are logged; start-up goes on.
void repair_unfinished_chapter_films(db::SharedDb& db, const std::filesystem::path& data_dir);

// "film_{stamp}_t{task}.mp4" or ".bgm.mp4": the stamp and the task id.
std::optional<std::pair<std::string, std::int64_t>> parse_variant_film_name(std::string_view name);
// Whether `candidate` resolves to a path strictly below `root` (links followed).
bool is_strictly_inside(const std::filesystem::path& root, const std::filesystem::path& candidate);

}  // namespace scrivane::film
