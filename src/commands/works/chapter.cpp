// Chapters, the outline import and the version snapshots.
#include "commands/dispatch.h"
#include "services/works/chapter.h"

namespace scrivane::commands {
namespace {

// Chapters are added to the JSON text as each_chapter visits them, without a list of records being
// built here first. If the visit fails, CMD_TRY returns the error and the text gathered so far is
// dropped, so the page never gets a partial list as an answer.
TextReply list_chapters(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  // The page asks for the first chapters of a long work on their own, to
  // open one before the whole list has come.
  auto limit = CMD_TRY(call.optional<std::int64_t>("limit"));
  // The callback holds this by reference, so take() may only follow once each_chapter has
  // returned.
  record_json::TextPieces out;
  CMD_TRY(works::each_chapter(call.db(), project_id, [&](const works::Chapter& c) { out.add(c); }, limit));
  return TextAnswer{std::move(out).take()};
}

// Handlers that answer ready-made text return TextReply, not Reply, and so sit in the fourth slot
// with the third left null. The get, restore and delete commands for versions take a snapshot's
// id; snapshot_chapter and list_chapter_versions take the chapter's.
constexpr CommandSpec kCommands[] = {
    {"list_chapters", false, nullptr, list_chapters},
    {"get_chapter", false, by_id<works::get_chapter_or_error>},
    {"create_chapter", false, create_from<works::ChapterInput, works::create_chapter>},
    {"update_chapter", false, update_by_id<works::ChapterInput, works::update_chapter>},
    {"save_chapter_content", false,
     with_args<works::update_chapter_content, Req<std::int64_t, "id">, Req<std::string, "content">>},
    {"delete_chapter", false, by_id<works::delete_chapter>},
    {"create_chapters_from_outline", false,
     with_args<works::create_chapters_from_outline, Req<std::int64_t, "projectId">, Req<std::string, "outline">>},
    {"snapshot_chapter", false,
     with_args<works::snapshot_chapter, Req<std::int64_t, "chapterId">, Req<std::string, "source">>},
    {"list_chapter_versions", false, nullptr, text_list_by_id<works::list_chapter_versions, "chapterId">},
    {"get_chapter_version", false, by_id<works::get_chapter_version, "versionId">},
    {"restore_chapter_version", false, by_id<works::restore_chapter_version, "versionId">},
    {"delete_chapter_version", false, by_id<works::delete_chapter_version, "versionId">},
};

}  // namespace

std::span<const CommandSpec> chapter_commands() { return kCommands; }

}  // namespace scrivane::commands
