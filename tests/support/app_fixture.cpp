/*
 * Gives each test a started app in its own temporary home and records the events it emits. SetUp
 * redirects the environment first and then starts the app with the sink attached; TearDown undoes
 * both in reverse. invoke carries a command through the dispatcher and blocks until the reply
 * arrives, and ok and err add the expected outcome to it. The sink takes its mutex on every
 * access, so emit may run on another thread than the test.
 */
#include "support/app_fixture.h"

#include "shared/json_depth.h"

#include <cstdlib>
#include <future>

namespace scrivane::test {

void RecordingSink::emit(std::string_view name, const nlohmann::ordered_json& payload) {
  std::lock_guard lock(mu_);
  events_.push_back({std::string(name), payload});
}

std::vector<RecordingSink::Event> RecordingSink::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

void RecordingSink::clear() {
  std::lock_guard lock(mu_);
  events_.clear();
}

namespace {
bool save_env(const char* name, std::string& out) {
  const char* v = std::getenv(name);
  // Copied at once, since a later setenv may invalidate the pointer. A variable set to an empty
  // text still counts as present.
  if (v) out = v;
  return v != nullptr;
}
void restore_env(const char* name, bool had, const std::string& value) {
  if (had) setenv(name, value.c_str(), 1);
  else unsetenv(name);
}
}  // namespace

ScopedHome::ScopedHome() {
  had_home_ = save_env("HOME", old_home_);
  had_xdg_ = save_env("XDG_DATA_HOME", old_xdg_);
  setenv("HOME", dir_.path().c_str(), 1);
  setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
}

ScopedHome::~ScopedHome() {
  // Runs before dir_ is destroyed, so neither variable still names the temporary folder when that
  // goes.
  restore_env("HOME", had_home_, old_home_);
  restore_env("XDG_DATA_HOME", had_xdg_, old_xdg_);
}

void AppTest::SetUp() {
  home_ = std::make_unique<ScopedHome>();
  SetupOptions options;
  options.events = &sink_;
  options.log_to_stdout = false;
  auto app = setup_app(options);
  // A failed start leaves app_ null; googletest then skips the test body but still calls TearDown.
  ASSERT_TRUE(app) << app.error().display();
  app_ = std::move(*app);
}

void AppTest::TearDown() {
  app_.reset();
  home_.reset();
}

Answer AppTest::invoke(const std::string& name, const std::string& json_args) {
  commands::Invocation inv;
  inv.name = name;
  inv.args = nlohmann::json::parse(json_args);
  // As every channel does: the parsed value kept only one of a repeated key.
  inv.duplicate_key = first_duplicate_key(json_args);
  std::promise<commands::ReplyText> done;
  auto fut = done.get_future();
  bool handled = commands::invoke_handler(*app_, std::move(inv),
                                          [&done](commands::ReplyText r) { done.set_value(std::move(r)); });
  // An unhandled name returns before the wait, since fut.get() would block for a reply that never
  // comes.
  if (!handled) return {false, nlohmann::ordered_json(commands::command_not_found(name))};
  auto r = fut.get();
  return {r.ok, nlohmann::ordered_json::parse(std::move(r).joined())};
}

nlohmann::ordered_json AppTest::ok(const std::string& name, const std::string& json_args) {
  auto a = invoke(name, json_args);
  EXPECT_TRUE(a.ok) << name << " " << json_args << " -> " << a.value.dump();
  return a.value;
}

nlohmann::ordered_json AppTest::err(const std::string& name, const std::string& json_args) {
  auto a = invoke(name, json_args);
  EXPECT_FALSE(a.ok) << name << " " << json_args << " -> " << a.value.dump();
  return a.value;
}

std::int64_t AppTest::add_test_shot(const TestShot& s) {
  // The values are bound by position and must keep the column order. With order_index 4 and no
  // shot_no the shot gets number 5; characters are stored as JSON text, so an empty list becomes
  // [].
  return exec(
      "INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, scene, shot_type, visual_kind, action, "
      "dialogue, narration, emotion, speaker, image_prompt, video_prompt, status, source, characters, image_path, "
      "point_id, deleted_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)",
      s.project_id, s.chapter_id, s.shot_no.value_or(s.order_index + 1), s.order_index, s.scene, s.shot_type,
      s.visual_kind, s.action, s.dialogue, s.narration, s.emotion, s.speaker, s.image_prompt, s.video_prompt, s.status,
      s.source, nlohmann::json(s.characters).dump(), s.image_path, s.point_id, s.deleted_at);
}

}  // namespace scrivane::test
