// The argument records of AI writing: plain data whose `visit` lists
// the fields once, in order (see shared/record.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/record.h"

namespace scrivane::writing {

// `action` and `content` are plain strings visited with `req`; the rest are optionals, so absent
// and empty stay apart. Unlike in ChapterGenRequest, the work and the chapter may each be missing,
// and code that takes this record cannot count on either.
struct GenerateRequest {
  SCRIVANE_RECORD(GenerateRequest);
  std::optional<std::int64_t> provider_id;
  std::string action, content;
  std::optional<std::string> instruction;
  std::optional<std::int64_t> project_id, chapter_id;
  std::optional<std::string> context;
  // The visitor gets each member by reference and may write to it, so this is not const; a const
  // record has to be copied before it is visited, as records_json does. The quoted key is separate
  // from the member name: renaming the member alone leaves the key as it was.
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.req("action", action); v.req("content", content);
    v.opt("instruction", instruction); v.opt("project_id", project_id);
    v.opt("chapter_id", chapter_id); v.opt("context", context);
  }
};

struct ChapterGenRequest {
  SCRIVANE_RECORD(ChapterGenRequest);
  std::optional<std::int64_t> provider_id;
  // Zero is only the value before reading; both ids go through `req`.
  std::int64_t project_id = 0, chapter_id = 0;
  std::optional<std::string> instruction;
  // Three states: absent, false and true. A bare `if (auto_revise)` tests presence, so it also
  // passes for a stored false; value_or or a dereference gives the choice itself.
  std::optional<bool> auto_revise;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.req("project_id", project_id);
    v.req("chapter_id", chapter_id); v.opt("instruction", instruction);
    v.opt("auto_revise", auto_revise);
  }
};

struct ChapterCandidatesRequest {
  SCRIVANE_RECORD(ChapterCandidatesRequest);
  std::optional<std::int64_t> provider_id;
  std::int64_t project_id = 0, chapter_id = 0;
  Count count = 0;
  std::optional<std::string> instruction;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.req("project_id", project_id);
    v.req("chapter_id", chapter_id); v.req("count", count); v.opt("instruction", instruction);
  }
};

struct ReviewRequest {
  SCRIVANE_RECORD(ReviewRequest);
  std::optional<std::int64_t> provider_id;
  std::int64_t project_id = 0, chapter_id = 0;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.req("project_id", project_id);
    v.req("chapter_id", chapter_id);
  }
};

// One problem found by the chapter review.
struct ReviewItem {
  // Two properties of this record matter to to_json: every field is a string, and every field is
  // visited with `def`. StringFieldWriter in review.cpp takes nothing else, so a `req`, an `opt`
  // or a number here would no longer compile there. The order in `visit` is also the key order of
  // the JSON written.
  SCRIVANE_RECORD(ReviewItem);
  std::string level, location, issue, suggestion;
  template <class V> void visit(V& v) {
    v.def("level", level); v.def("location", location); v.def("issue", issue);
    v.def("suggestion", suggestion);
  }
};

// One consistency problem handed back for revision.
struct ConflictItem {
  // Travels both ways: check_chapter_consistency returns these and to_json writes them, while
  // ReviseRequest carries them in, so a renamed key changes both sides. The limits given for
  // ReviewItem hold here too.
  SCRIVANE_RECORD(ConflictItem);
  std::string setting, category, location, issue, suggestion;
  template <class V> void visit(V& v) {
    v.def("setting", setting); v.def("category", category); v.def("location", location);
    v.def("issue", issue); v.def("suggestion", suggestion);
  }
};

struct ReviseRequest {
  SCRIVANE_RECORD(ReviseRequest);
  std::optional<std::int64_t> provider_id;
  std::int64_t project_id = 0, chapter_id = 0;
  // The record can hold an empty list, but revise_chapter refuses one as InvalidInput before it
  // looks up a provider.
  std::vector<ConflictItem> conflicts;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.req("project_id", project_id);
    v.req("chapter_id", chapter_id); v.req("conflicts", conflicts);
  }
};

struct SettingGenRequest {
  SCRIVANE_RECORD(SettingGenRequest);
  std::optional<std::int64_t> provider_id, project_id;
  std::string premise;
  std::optional<std::string> genre;
  // An absent list and an empty one are different values; code that means "no choice" by both has
  // to test for both.
  std::optional<std::vector<std::string>> kinds;
  std::optional<std::string> outline;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.opt("project_id", project_id); v.req("premise", premise);
    v.opt("genre", genre); v.opt("kinds", kinds); v.opt("outline", outline);
  }
};

struct ExtractRequest {
  SCRIVANE_RECORD(ExtractRequest);
  std::optional<std::int64_t> provider_id, project_id;
  std::string text;
  std::optional<std::vector<std::string>> kinds;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.opt("project_id", project_id); v.req("text", text);
    v.opt("kinds", kinds);
  }
};

struct CharacterGenRequest {
  SCRIVANE_RECORD(CharacterGenRequest);
  std::optional<std::int64_t> provider_id, project_id;
  std::string name;
  std::optional<std::string> hint;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.opt("project_id", project_id); v.req("name", name);
    v.opt("hint", hint);
  }
};

struct CharacterPromptRequest {
  SCRIVANE_RECORD(CharacterPromptRequest);
  std::optional<std::int64_t> provider_id, project_id;
  std::string name;
  std::optional<std::string> appearance;
  std::optional<std::vector<std::string>> traits;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.opt("project_id", project_id); v.req("name", name);
    v.opt("appearance", appearance); v.opt("traits", traits);
  }
};

struct WorldGenRequest {
  SCRIVANE_RECORD(WorldGenRequest);
  std::optional<std::int64_t> provider_id, project_id;
  std::string term;
  std::optional<std::string> hint;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.opt("project_id", project_id); v.req("term", term);
    v.opt("hint", hint);
  }
};

// The one request here without a `req` field: all four values are optional, so code that takes it
// can rely on neither a label nor a hint.
struct TimelineGenRequest {
  SCRIVANE_RECORD(TimelineGenRequest);
  std::optional<std::int64_t> provider_id, project_id;
  std::optional<std::string> label, hint;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.opt("project_id", project_id); v.opt("label", label);
    v.opt("hint", hint);
  }
};

struct BlurbRequest {
  SCRIVANE_RECORD(BlurbRequest);
  std::optional<std::int64_t> provider_id;
  std::int64_t project_id = 0;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.req("project_id", project_id);
  }
};

struct VoiceDraftRequest {
  SCRIVANE_RECORD(VoiceDraftRequest);
  std::optional<std::int64_t> provider_id;
  std::string name;
  // Plain strings visited with `def`, not optionals: once read, a missing value cannot be told
  // from an empty one, unlike `appearance` in CharacterPromptRequest.
  std::string role, one_liner, appearance, personality;
  std::vector<std::string> traits;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.req("name", name); v.def("role", role);
    v.def("one_liner", one_liner); v.def("appearance", appearance);
    v.def("personality", personality); v.def("traits", traits);
  }
};

}  // namespace scrivane::writing
