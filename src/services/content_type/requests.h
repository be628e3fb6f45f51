// The requests that a content type's templates build their messages from:
// the topic brainstorm and the outline. Plain data whose `visit` lists the
// fields once, in order (see shared/record.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shared/record.h"

namespace scrivane::content_type {

struct TopicRequest {
  SCRIVANE_RECORD(TopicRequest);
  std::optional<std::int64_t> provider_id;
  std::optional<std::string> idea, genre, audience, length, market;
  std::optional<Count> count;
  std::optional<std::string> content_type;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.opt("idea", idea); v.opt("genre", genre);
    v.opt("audience", audience); v.opt("length", length); v.opt("market", market);
    v.opt("count", count); v.opt("content_type", content_type);
  }
};

struct OutlineRequest {
  SCRIVANE_RECORD(OutlineRequest);
  std::optional<std::int64_t> provider_id, project_id;
  std::string premise;
  std::optional<std::string> genre, length, perspective, tone;
  std::optional<Count> chapter_count;
  std::optional<std::string> content_type, content_mode;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.opt("project_id", project_id); v.req("premise", premise);
    v.opt("genre", genre); v.opt("length", length); v.opt("perspective", perspective);
    v.opt("tone", tone); v.opt("chapter_count", chapter_count);
    v.opt("content_type", content_type); v.opt("content_mode", content_mode);
  }
};

}  // namespace scrivane::content_type
