// Chapters, the outline import and the version snapshots.
#include "commands/dispatch.h"
#include "services/works/chapter.h"

namespace scrivane::commands {
namespace {

TextReply list_chapters(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  // The page asks for the first chapters of a long work on their own, to
  // open one before the whole list has come.
  auto limit = CMD_TRY(call.optional<std::int64_t>("limit"));
  record_json::TextPieces out;
  CMD_TRY(works::each_chapter(call.db(), project_id, [&](const works::Chapter& c) { out.add(c); }, limit));
  return TextAnswer{std::move(out).take()};
}

Reply get_chapter(Call& call) {
  auto id = CMD_TRY(call.required<std::int64_t>("id"));
  return CMD_TRY(works::get_chapter_or_error(call.db(), id)).to_json();
}

Reply create_chapter(Call& call) {
  auto input = CMD_TRY(call.required<works::ChapterInput>("input"));
  return Answer(CMD_TRY(works::create_chapter(call.db(), input)));
}

Reply update_chapter(Call& call) {
  auto id = CMD_TRY(call.required<std::int64_t>("id"));
  auto input = CMD_TRY(call.required<works::ChapterInput>("input"));
  CMD_TRY(works::update_chapter(call.db(), id, input));
  return Answer(nullptr);
}

Reply save_chapter_content(Call& call) {
  auto id = CMD_TRY(call.required<std::int64_t>("id"));
  auto content = CMD_TRY(call.required<std::string>("content"));
  return Answer(CMD_TRY(works::update_chapter_content(call.db(), id, content)));
}

Reply delete_chapter(Call& call) {
  auto id = CMD_TRY(call.required<std::int64_t>("id"));
  CMD_TRY(works::delete_chapter(call.db(), id));
  return Answer(nullptr);
}

Reply create_chapters_from_outline(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  auto outline = CMD_TRY(call.required<std::string>("outline"));
  return Answer(CMD_TRY(works::create_chapters_from_outline(call.db(), project_id, outline)));
}

Reply snapshot_chapter(Call& call) {
  auto chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  auto source = CMD_TRY(call.required<std::string>("source"));
  return Answer(CMD_TRY(works::snapshot_chapter(call.db(), chapter_id, source)));
}

TextReply list_chapter_versions(Call& call) {
  auto chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  return text_list(CMD_TRY(works::list_chapter_versions(call.db(), chapter_id)));
}

Reply get_chapter_version(Call& call) {
  auto version_id = CMD_TRY(call.required<std::int64_t>("versionId"));
  return CMD_TRY(works::get_chapter_version(call.db(), version_id)).to_json();
}

Reply restore_chapter_version(Call& call) {
  auto version_id = CMD_TRY(call.required<std::int64_t>("versionId"));
  CMD_TRY(works::restore_chapter_version(call.db(), version_id));
  return Answer(nullptr);
}

Reply delete_chapter_version(Call& call) {
  auto version_id = CMD_TRY(call.required<std::int64_t>("versionId"));
  CMD_TRY(works::delete_chapter_version(call.db(), version_id));
  return Answer(nullptr);
}

constexpr CommandSpec kCommands[] = {
    {"list_chapters", false, nullptr, list_chapters},
    {"get_chapter", false, get_chapter},
    {"create_chapter", false, create_chapter},
    {"update_chapter", false, update_chapter},
    {"save_chapter_content", false, save_chapter_content},
    {"delete_chapter", false, delete_chapter},
    {"create_chapters_from_outline", false, create_chapters_from_outline},
    {"snapshot_chapter", false, snapshot_chapter},
    {"list_chapter_versions", false, nullptr, list_chapter_versions},
    {"get_chapter_version", false, get_chapter_version},
    {"restore_chapter_version", false, restore_chapter_version},
    {"delete_chapter_version", false, delete_chapter_version},
};

}  // namespace

std::span<const CommandSpec> chapter_commands() { return kCommands; }

}  // namespace scrivane::commands
