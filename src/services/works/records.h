// The argument records of works, chapters and the story bible: plain data whose `visit` lists
// the fields once, in order (see shared/record.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/record.h"

namespace scrivane::works {

struct ProjectInput {
  SCRIVANE_RECORD(ProjectInput);
  std::string title;
  std::optional<std::string> genre, summary;
  std::optional<std::int64_t> word_goal;
  std::optional<std::string> status, cover_path, art_style, style_prompt, style_sample, content_type;
  template <class V> void visit(V& v) {
    v.req("title", title); v.opt("genre", genre); v.opt("summary", summary);
    v.opt("word_goal", word_goal); v.opt("status", status); v.opt("cover_path", cover_path);
    v.opt("art_style", art_style); v.opt("style_prompt", style_prompt);
    v.opt("style_sample", style_sample); v.opt("content_type", content_type);
  }
};

struct ChapterInput {
  SCRIVANE_RECORD(ChapterInput);
  std::int64_t project_id = 0;
  std::optional<std::string> volume;
  std::string title;
  std::optional<std::string> content, outline;
  std::optional<std::int64_t> order_index;
  template <class V> void visit(V& v) {
    v.req("project_id", project_id); v.opt("volume", volume); v.req("title", title);
    v.opt("content", content); v.opt("outline", outline); v.opt("order_index", order_index);
  }
};

struct CharacterInput {
  SCRIVANE_RECORD(CharacterInput);
  std::int64_t project_id = 0;
  std::string name;
  std::optional<std::string> role, one_liner, appearance, personality, relations;
  std::optional<std::vector<std::string>> traits;
  std::optional<std::string> notes;
  template <class V> void visit(V& v) {
    v.req("project_id", project_id); v.req("name", name); v.opt("role", role);
    v.opt("one_liner", one_liner); v.opt("appearance", appearance);
    v.opt("personality", personality); v.opt("relations", relations); v.opt("traits", traits);
    v.opt("notes", notes);
  }
};

struct WorldbuildingInput {
  SCRIVANE_RECORD(WorldbuildingInput);
  std::int64_t project_id = 0;
  std::optional<std::string> category;
  std::string term;
  std::optional<std::string> description;
  template <class V> void visit(V& v) {
    v.req("project_id", project_id); v.opt("category", category); v.req("term", term);
    v.opt("description", description);
  }
};

struct TimelineInput {
  SCRIVANE_RECORD(TimelineInput);
  std::int64_t project_id = 0;
  std::string time_label, event;
  std::optional<std::int64_t> related_chapter_id, order_index;
  template <class V> void visit(V& v) {
    v.req("project_id", project_id); v.req("time_label", time_label); v.req("event", event);
    v.opt("related_chapter_id", related_chapter_id); v.opt("order_index", order_index);
  }
};

}  // namespace scrivane::works
