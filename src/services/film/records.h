// The argument records of films, variants and covers: plain data whose `visit` lists
// the fields once, in order (see shared/record.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/record.h"

namespace scrivane::film {

// All five fields are optional, so a consumer must test each one before using it.
struct FilmVariantInput {
  SCRIVANE_RECORD(FilmVariantInput);
  std::optional<std::int64_t> project_id, chapter_id;
  std::optional<std::string> name;
  // An untyped JSON value: this record does not itself hold it to the fields of VariantParams.
  std::optional<JsonValue> params;
  std::optional<std::int64_t> seed;
  template <class V> void visit(V& v) {
    v.opt("project_id", project_id); v.opt("chapter_id", chapter_id); v.opt("name", name);
    v.opt("params", params); v.opt("seed", seed);
  }
};

// The record sets no limit on the words of `mode` or the range of `volume`.
struct BgmParam {
  SCRIVANE_RECORD(BgmParam);
  std::optional<std::string> mode, path;
  std::optional<double> volume;
  template <class V> void visit(V& v) { v.opt("mode", mode); v.opt("path", path); v.opt("volume", volume); }
};

// An unset `burn` stays distinct from false.
struct SubtitleParam {
  SCRIVANE_RECORD(SubtitleParam);
  std::optional<bool> burn;
  std::optional<std::string> style;
  template <class V> void visit(V& v) { v.opt("burn", burn); v.opt("style", style); }
};

// Either field may be present without the other.
struct TransitionParam {
  SCRIVANE_RECORD(TransitionParam);
  std::optional<std::string> name;
  std::optional<double> secs;
  template <class V> void visit(V& v) { v.opt("name", name); v.opt("secs", secs); }
};

// The nested records are optional as a whole and again in their parts, so a reader needs two
// presence tests, for example `bgm` and then `bgm->volume`.
struct VariantParams {
  SCRIVANE_RECORD(VariantParams);
  std::optional<Index> version;  // unsigned: a negative version is a reading error
  std::optional<BgmParam> bgm;
  std::optional<SubtitleParam> subtitle;
  std::optional<TransitionParam> transition;
  std::optional<std::int64_t> opening_shot_id;
  std::vector<std::int64_t> shuffle_shot_ids;  // absent means empty
  template <class V> void visit(V& v) {
    v.opt("version", version); v.opt("bgm", bgm); v.opt("subtitle", subtitle);
    v.opt("transition", transition); v.opt("opening_shot_id", opening_shot_id);
    v.def("shuffle_shot_ids", shuffle_shot_ids);
  }
};

struct VariantExportRequest {
  SCRIVANE_RECORD(VariantExportRequest);
  std::int64_t project_id = 0, chapter_id = 0;
  // The list may be present and still empty.
  std::vector<std::int64_t> variant_ids;
  std::string dest_dir;
  bool dry_run = false, with_cover = false;
  // Nothing here ties the cover fields to `with_cover`; they can be set while it is false.
  std::optional<std::string> cover_title, cover_style;
  std::optional<double> cover_at_secs;
  template <class V> void visit(V& v) {
    v.req("project_id", project_id); v.req("chapter_id", chapter_id);
    v.req("variant_ids", variant_ids); v.req("dest_dir", dest_dir); v.def("dry_run", dry_run);
    v.def("with_cover", with_cover); v.opt("cover_title", cover_title);
    v.opt("cover_style", cover_style); v.opt("cover_at_secs", cover_at_secs);
  }
};

// The record does not tie `source` to which of `shot_id`, `at_secs` and `file_path` is present.
struct CoverRequest {
  SCRIVANE_RECORD(CoverRequest);
  std::int64_t project_id = 0;
  std::string source;
  std::optional<std::int64_t> shot_id;
  std::optional<double> at_secs;
  std::optional<std::string> file_path;
  // Read with `def`, so an absent title or style cannot be told from one sent empty.
  std::string title, style;
  template <class V> void visit(V& v) {
    v.req("project_id", project_id); v.req("source", source); v.opt("shot_id", shot_id);
    v.opt("at_secs", at_secs); v.opt("file_path", file_path); v.def("title", title);
    v.def("style", style);
  }
};

}  // namespace scrivane::film
