// A fixture for the assistants' set-up: a home and configuration folder
// under a temporary root, and an installed program with its bridge beside it.
#pragma once

#include <filesystem>
#include <string_view>

#include "services/mcp_host/client_integration.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"

namespace scrivane::mcp_host {

class ClientHomeTest : public test::AppTest {
 protected:
  // The folders are the suite's to set, after this.
  void SetUp() override {
    AppTest::SetUp();
    program_ = root_.path() / "app" / "bin" / "scrivane";
    test::write_bytes(program_, "");
    test::write_bytes(program_.parent_path() / "scrivane-mcp", "");
  }
  Result<SetupResult> setup_with(const SetupInput& in) {
    return setup_mcp_for_client(state().db, folders_, program_, app().data_dir(), in);
  }
  std::filesystem::path home(std::string_view rel) const { return folders_.home / rel; }

  test::TempDir root_;
  ClientFolders folders_;
  std::filesystem::path program_;
};

}  // namespace scrivane::mcp_host
