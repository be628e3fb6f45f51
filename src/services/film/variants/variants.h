// Film variants of a chapter: named recipes (shot order, music, subtitles,
// transition) for a film that differs from the plain chapter film. Creating
// and updating check everything before writing; a variant is soft-deleted and
// never moves to another chapter.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "database/db.h"
#include "services/film/film_records.h"
#include "services/film/records.h"
#include "services/film/variants/variant_params.h"
#include "shared/error.h"
#include "services/service_context.h"

namespace scrivane::film {

class VariantQueue;

// The chapter's live variants by id; an unknown chapter gives none.
Result<std::vector<FilmVariant>> list_chapter_film_variants(db::SharedDb& db, std::int64_t chapter_id);
// NotFound "变体 '{id}' 不存在".
AppError variant_not_found(std::int64_t variant_id);
// The live variant, or variant_not_found.
Result<FilmVariant> require_film_variant(db::SharedDb& db, std::int64_t variant_id);

// The opening and shuffle shots must be live shots of the chapter, and a
// chosen music file an acceptable background-music file.
Result<void> check_variant_shots(db::SharedDb& db, const std::filesystem::path& data_dir, std::int64_t chapter_id,
                                 const CheckedVariantParams& params);
// The variant's work and chapter must still be live.
Result<void> check_variant_parents(db::SharedDb& db, const FilmVariant& variant);

Result<FilmVariant> create_film_variant(const ServiceContext& ctx, const FilmVariantInput& input);
Result<FilmVariant> update_film_variant(const ServiceContext& ctx, std::int64_t variant_id,
                                        const FilmVariantInput& input);
// Refused while the variant is queued or rendering.
Result<void> delete_film_variant(const ServiceContext& ctx, std::int64_t variant_id);

}  // namespace scrivane::film
