// The dispatcher entry: a command name and its argument text as the command
// channels hand them over, run against a real back end in a temporary data
// folder. Only commands that stay inside the database are reachable, so
// that fuzzed paths and addresses never touch the machine or the network.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/dispatch.h"
#include "lib.h"
#include "shared/json_depth.h"

namespace {

constexpr std::string_view kCommands[] = {
    "greet", "get_all_config", "get_config", "set_config", "delete_config", "list_projects", "get_project",
    "create_project", "create_free_project", "update_project", "delete_project", "list_deleted_projects",
    "restore_project", "list_chapters", "get_chapter", "create_chapter", "update_chapter", "save_chapter_content",
    "delete_chapter", "create_chapters_from_outline", "snapshot_chapter", "list_chapter_versions",
    "get_chapter_version", "restore_chapter_version", "delete_chapter_version", "list_characters",
    "create_character", "update_character", "sync_character_rename", "delete_character", "list_worldbuilding",
    "create_worldbuilding", "update_worldbuilding", "delete_worldbuilding", "list_timeline", "create_timeline",
    "update_timeline", "delete_timeline", "set_project_style_prompt", "set_project_style_sample",
    "set_character_image_prompt", "set_character_voice", "set_character_voice_style", "create_bible_from_draft",
    "get_usage_summary", "get_usage_price", "set_usage_price", "no_such_command"};

class NullSink : public scrivane::EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

// Removed at exit, after the back end that lives in it.
struct DataFolder {
  std::filesystem::path path;
  DataFolder() {
    char name[] = "/tmp/scrivane-fuzz-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    path = name;
  }
  ~DataFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

scrivane::App& app() {
  static DataFolder folder;
  static NullSink sink;
  static std::unique_ptr<scrivane::App> instance = [] {
    setenv("HOME", folder.path.c_str(), 1);
    setenv("XDG_DATA_HOME", folder.path.c_str(), 1);
    scrivane::SetupOptions options;
    options.events = &sink;
    options.log_to_stdout = false;
    auto made = scrivane::setup_app(options);
    if (!made) std::abort();
    return std::move(*made);
  }();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Byte 0 picks the command; the rest is its argument text.
  const std::string_view name = kCommands[data[0] % std::size(kCommands)];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!scrivane::json_depth_within(text)) return 0;
  scrivane::commands::Invocation inv;
  inv.name = std::string(name);
  inv.args = nlohmann::json::parse(text, nullptr, false);
  if (inv.args.is_discarded()) return 0;
  std::promise<scrivane::commands::ReplyText> done;
  auto answer = done.get_future();
  if (!scrivane::commands::invoke_handler(app(), std::move(inv),
                                          [&done](scrivane::commands::ReplyText r) { done.set_value(std::move(r)); }))
    return 0;
  (void)answer.get();
  return 0;
}
