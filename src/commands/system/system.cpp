// System facts, the greeting and the key/value settings.
#include "commands/dispatch.h"
#include "database/app_config.h"
#include "shared/utf8.h"

namespace scrivane::commands {
namespace {

#if defined(__x86_64__)
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
// Chosen by the compiler's target, so it tells what the program was built for, not what a probe at
// run time found.
constexpr const char* kArch = "unknown";
#endif

// Only a zero-length name is refused.
Reply greet(Call& call) {
  auto name = CMD_TRY(call.required<std::string>("name"));
  if (name.empty()) return reject(CommandError{"INVALID_INPUT", "名称不能为空", std::nullopt});
  return Answer(fmt::format("你好，{}！欢迎使用 Scrivane。", name));
}

// A Linux path may hold bytes that are not UTF-8, which JSON text cannot carry, so data_dir goes
// through utf8_lossy and may differ from the real path.
Reply get_system_info(Call& call) {
  Answer info;
  info["os"] = "linux";
  info["arch"] = kArch;
  info["appVersion"] = std::string(app_version());
  info["data_dir"] = utf8_lossy(call.app().data_dir().string());
  return info;
}

// An empty stored value is still a value and is answered as ""; only an empty optional becomes the
// not-found error.
Reply get_config(Call& call) {
  auto key = CMD_TRY(call.required<std::string>("key"));
  auto value = CMD_TRY(db::read_app_config_value(call.state().db, key));
  if (!value) return reject(db::config_not_found(key));
  return Answer(*value);
}

// The empty key is refused before the database is touched, while an empty value is stored.
Reply set_config(Call& call) {
  auto key = CMD_TRY(call.required<std::string>("key"));
  auto value = CMD_TRY(call.required<std::string>("value"));
  if (key.empty()) return reject(AppError::invalid_input("配置键不能为空"));
  CMD_TRY(db::set_app_config(call.state().db, key, value));
  return Answer(nullptr);
}

constexpr CommandSpec kCommands[] = {
    {"greet", false, greet},
    {"get_system_info", false, get_system_info},
    {"get_all_config", false, no_args<db::list_app_config>},
    {"get_config", false, get_config},
    {"set_config", false, set_config},
    {"delete_config", false, by_id<db::delete_app_config, "key", std::string>},
};

}  // namespace

std::span<const CommandSpec> system_commands() { return kCommands; }

}  // namespace scrivane::commands
