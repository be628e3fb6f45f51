// A migrated database in a temporary folder, removed with the fixture.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "database/db.h"
#include "database/schema.h"
#include "lib.h"
#include "services/ai/schema_fixes.h"
#include "spread.h"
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

// Events nobody listens to.
class NullSink : public EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

// A connection of its own to the database file, held by the process state as
// the program holds it, for services that take a ServiceContext.
inline std::unique_ptr<AppState> open_app_state(const std::filesystem::path& db_file,
                                                const std::filesystem::path& data_dir) {
  return std::make_unique<AppState>(Cipher::create(std::string(Cipher::kKeySize, '\x2a')).value(),
                                    open_app_database(db_file).value(), data_dir);
}

// A TempDatabase so held (its one connection the state's); its folder is
// also the data folder.
struct TempApp {
  TempDatabase temp;
  std::unique_ptr<AppState> state;
  NullSink events;

  explicit TempApp(const char* name) : temp(name) {
    temp.db.reset();
    state = open_app_state(temp.dir / "app.db", temp.dir);
  }
  const std::filesystem::path& dir() const { return temp.dir; }
  db::SharedDb& db() { return state->db; }
  ServiceContext services(EventSink& to) { return state->services(to); }
  ServiceContext services() { return services(events); }
  // Closes the connection, for a baseline on the bare C API.
  void close() { state.reset(); }
};

// The best time of `body` over `rounds`, each on a fresh TempApp `name`
// made ready by `setup` (not timed).
inline double best_of(int rounds, const char* name, const std::function<void(TempApp&)>& setup,
                      const std::function<void(TempApp&)>& body) {
  double best = 1e9;
  for (int r = 0; r < rounds; ++r) {
    TempApp app(name);
    setup(app);
    best = std::min(best, seconds([&] { body(app); }));
  }
  return best;
}

}  // namespace scrivane::bench
