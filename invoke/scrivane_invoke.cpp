// scrivane-invoke: runs the back end's set-up, then named commands through
// the real dispatcher, printing events and answers as JSON lines.
//
//   scrivane-invoke NAME 'JSON'     one command
//   scrivane-invoke                 lines "NAME JSON" from standard input
//
// Exit status: 0 when the last answer was ok, 1 when it was an error, 2 when
// set-up failed. Background jobs (video polls) run to their end before exit.
//
// Beside a running program (or another command tool) on the same data folder
// it shares the database and runs its commands, but leaves the start-up
// repairs and the resumed video polls to the process that was there first:
// what looks unfinished may be that process's running work.
//
// SCRIVANE_VIDEO_POLL="{interval ms},{max polls}" paces the video polls, so
// that a reviewer sees a whole clip's life in seconds.
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/dispatch.h"
#include "lib.h"
#include "services/media/video/shot_video.h"
#include "shared/json_depth.h"

namespace {

using scrivane::commands::Invocation;
using scrivane::commands::ReplyText;

std::mutex g_out;

void print_line(const std::string& line) {
  std::lock_guard lock(g_out);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class PrintingSink : public scrivane::EventSink {
 public:
  void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
    nlohmann::ordered_json line;
    line["event"] = std::string(name);
    line["payload"] = payload;
    print_line(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
};

// Names and argument lines are bytes from the caller: an echo of bytes that
// are not UTF-8 goes out with replacement characters.
std::string json_text_of(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ReplyText run_command(scrivane::App& app, const std::string& name, const std::string& json_text) {
  Invocation inv;
  inv.name = name;
  if (!json_text.empty()) {
    if (!scrivane::json_depth_within(json_text))
      return {false, json_text_of(std::string(scrivane::kJsonTooDeepMessage))};
    auto parsed = nlohmann::json::parse(json_text, nullptr, false);
    if (parsed.is_discarded()) return {false, json_text_of("arguments are not valid JSON: " + json_text)};
    inv.args = std::move(parsed);
    inv.duplicate_key = scrivane::first_duplicate_key(json_text);
  }
  std::promise<ReplyText> done;
  auto answer = done.get_future();
  bool handled = scrivane::commands::invoke_handler(
      app, std::move(inv), [&done](ReplyText r) { done.set_value(std::move(r)); });
  if (!handled) return {false, json_text_of(scrivane::commands::command_not_found(name))};
  return answer.get();
}

bool answer(ReplyText r) {
  const bool ok = r.ok;
  print_line((ok ? "{\"ok\":true,\"data\":" : "{\"ok\":false,\"error\":") + std::move(r).joined() + "}");
  return ok;
}

}  // namespace

// SCRIVANE_VIDEO_POLL="interval_ms,polls" paces the video polls of scripted runs.
static void pace_video_polls(scrivane::SetupOptions& options) {
  const char* pace = std::getenv("SCRIVANE_VIDEO_POLL");
  if (!pace) return;
  unsigned long interval = 0, polls = 0;
  if (std::sscanf(pace, "%lu,%lu", &interval, &polls) != 2 || polls == 0) return;
  options.video_poll = {std::chrono::milliseconds(interval), static_cast<std::uint32_t>(polls)};
}

int main(int argc, char** argv) {
  PrintingSink sink;
  scrivane::SetupOptions options;
  options.events = &sink;
  options.log_to_stdout = false;
  options.beside_program = true;
  pace_video_polls(options);
  auto app = scrivane::setup_app(options);
  if (!app) {
    std::fprintf(stderr, "Failed to setup app: %s\n", app.error().display().c_str());
    return 2;
  }
  bool ok = true;
  if (argc >= 2) {
    ok = answer(run_command(**app, argv[1], argc >= 3 ? argv[2] : ""));
  } else {
    std::string line;
    while (std::getline(std::cin, line)) {
      auto start = line.find_first_not_of(" \t\r");
      if (start == std::string::npos) continue;
      auto space = line.find_first_of(" \t", start);
      std::string name = line.substr(start, space == std::string::npos ? std::string::npos : space - start);
      std::string args = space == std::string::npos ? "" : line.substr(space + 1);
      ok = answer(run_command(**app, name, args));
    }
  }
  return ok ? 0 : 1;
}
