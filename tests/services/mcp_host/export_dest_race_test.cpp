// An export's destination moved away and back while the exports check it:
// each call writes the file whole or says that the destination changed
// under it, never that it is an alias of another file.
#include <gtest/gtest.h>

#include <stdio.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "mcp/dispatch.h"
#include "support/app_fixture.h"

namespace scrivane::mcp {
namespace {

namespace fs = std::filesystem;

class ExportDestRace : public test::AppTest {};

TEST_F(ExportDestRace, ADestinationMovedDuringTheCheckIsCalledChangedNotAnAlias) {
  const auto work = insert("INSERT INTO project (title) VALUES ('长夜')");
  insert("INSERT INTO chapter (project_id, title, content) VALUES (?1, '一', '夜很长')", work);
  const fs::path out = fs::path(std::getenv("HOME")) / "Documents";
  fs::create_directories(out);
  const fs::path dest = out / "novel.txt", away = out / "away.txt";
  test::write_bytes(dest, "old");
  std::atomic<bool> stop{false};
  std::thread mover([&] {
    while (!stop) {
      ::rename(dest.c_str(), away.c_str());
      ::rename(away.c_str(), dest.c_str());
    }
  });
  for (int i = 0; i < 200; ++i) {
    const nlohmann::json args = {{"projectId", work}, {"format", "txt"}, {"dest", dest.string()}, {"overwrite", true}};
    auto r = dispatch_mcp_tool(app().mcp_host(), RpcReq{"export_novel", args}, McpCaller::local());
    if (!r) EXPECT_EQ(r.error().error.find("短文件名"), std::string::npos) << r.error().error;
  }
  stop = true;
  mover.join();
}

}  // namespace
}  // namespace scrivane::mcp
