// A migrated database in a temporary folder, removed with the fixture.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "database/db.h"
#include "database/schema.h"
#include "lib.h"
#include "services/ai/schema_fixes.h"
#include "state.h"

namespace scrivane::bench {

struct TempDatabase {
  std::filesystem::path dir;
  std::unique_ptr<db::SharedDb> db;

  explicit TempDatabase(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "_XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    auto conn = open_app_database(dir / "app.db").value();
    db::migrate_schema(conn, ai::schema_data_fixes()).value();
    db = std::make_unique<db::SharedDb>(std::move(conn));
  }
  ~TempDatabase() {
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// The same, held by the process state as the program holds it, for services
// that take a ServiceContext; the folder is also the data folder.
struct TempApp {
  TempDatabase temp;
  std::unique_ptr<AppState> state;

  explicit TempApp(const char* name) : temp(name) {
    auto conn = open_app_database(temp.dir / "app.db").value();
        state = std::make_unique<AppState>(Cipher::create(std::string(Cipher::kKeySize, '\x2a')).value(), std::move(conn),
                                       temp.dir);
  }
  const std::filesystem::path& dir() const { return temp.dir; }
  db::SharedDb& db() { return state->db; }
    ServiceContext services(EventSink& events) { return state->services(events); }
};

}  // namespace scrivane::bench
