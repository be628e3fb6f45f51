/*
 * Checks that command names are unique across the command tables and that the names used by the
 * web sources agree with those tables. The second test gathers names by scanning source text, then
 * compares them with the command lookup and with a hand-kept list split into sections. That list
 * is checked in reverse too, so stale entries fail.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "commands/dispatch.h"

namespace scrivane::commands {
namespace {

namespace fs = std::filesystem;
const fs::path kSource = SCRIVANE_SOURCE_DIR;

// A file that cannot be opened yields an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Reply nothing(Call&) { return Answer(nullptr); }

// The two get_project entries differ in their flag, so the name alone makes a duplicate; first(1)
// drops the second one.
TEST(CommandTable, ANameRegisteredTwiceIsFound) {
  static constexpr CommandSpec first[] = {{"list_projects", false, nothing}, {"get_project", false, nothing}};
  static constexpr CommandSpec second[] = {{"list_chapters", false, nothing}, {"get_project", true, nothing}};
  const std::span<const CommandSpec> areas[] = {first, second};
  EXPECT_EQ(duplicate_command_name(areas), "get_project");
  const std::span<const CommandSpec> distinct[] = {first, std::span(second).first(1)};
  EXPECT_EQ(duplicate_command_name(distinct), std::nullopt);
  EXPECT_EQ(duplicate_command_name(command_areas()), std::nullopt);
}

// The names the page calls: the first argument of every invoke(...) in the
// command layer's sources.
std::set<std::string> frontend_names() {
  // Matches invoke<Foo>('get_project' and captures get_project; a name in double quotes or held in
  // a variable is not seen.
  static const std::regex call(R"(invoke(?:<[^(]*>)?\(\s*'([a-z0-9_]+)')");
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(kSource / "web/src/api")) {
    std::string name = e.path().filename().string();
    if (e.path().extension() != ".ts" || name.ends_with(".test.ts")) continue;
    // The regex iterators point into this string, so it must outlive the loop.
    std::string text = read_file(e.path());
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) out.insert((*it)[1]);
  }
  return out;
}

std::map<std::string, std::set<std::string>> known_lists() {
  std::map<std::string, std::set<std::string>> out;
  std::istringstream in(read_file(kSource / "tests/commands/frontend_commands.txt"));
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // "[shell]" has 7 characters, so substr(1, 5) gives "shell".
    if (line.front() == '[') section = line.substr(1, line.size() - 2);
    else out[section].insert(line);
  }
  return out;
}

TEST(CommandTable, EveryNameThePageCallsIsBuiltAnsweredByTheShellOrListedAsNotBuilt) {
  auto page = frontend_names();
  // Without this floor, a pattern that matched nothing would leave the first loop with nothing to
  // check.
  ASSERT_GT(page.size(), 100u);
  auto lists = known_lists();
  const auto& shell = lists["shell"];
  const auto& unbuilt = lists["unbuilt"];
  std::string shell_grants = read_file(kSource / "src/shell/app_context.cpp");
  for (const auto& name : page) {
    SCOPED_TRACE(name);
    bool built = find_command(name) != nullptr;
    EXPECT_TRUE(built || shell.count(name) || unbuilt.count(name))
        << "the page calls a command that is neither built nor on tests/commands/frontend_commands.txt";
  }
  for (const auto& name : unbuilt) {
    SCOPED_TRACE(name);
    EXPECT_EQ(find_command(name), nullptr) << "built now: take it off the not-built list";
    EXPECT_TRUE(page.count(name)) << "the page no longer calls it: take it off the list";
  }
  for (const auto& name : shell) {
    SCOPED_TRACE(name);
    // The quotes keep a name from matching inside a longer one.
    EXPECT_NE(shell_grants.find("\"" + name + "\""), std::string::npos) << "not a grant of the shell";
  }
}

}  // namespace
}  // namespace scrivane::commands
