// The schema of app.db and the numbered steps that bring any older database,
// an empty new file included, up to the current version.
#pragma once

#include <cstdint>
#include <string_view>

#include "database/db.h"
#include "shared/error.h"

namespace scrivane::db {

inline constexpr std::int32_t SCHEMA_VERSION = 36;
inline constexpr std::string_view SCHEMA_LOG_TARGET = "scrivane_lib::database::schema";

// The data fixes of steps that need a subsystem's knowledge. The owning
// service provides them (ai::schema_data_fixes()), so this layer knows no
// service; a step whose fix is missing fails instead of skipping it.
struct DataFixes {
  Result<std::int64_t> (*repair_anthropic_endpoints)(Connection&) = nullptr;  // v29 -> v30
};

// Runs on the open connection before anything else uses it.
Result<void> migrate_schema(Connection& conn, const DataFixes& fixes);
// Runs the steps up to `target` only; builds databases of older versions.
Result<void> migrate_schema_to(Connection& conn, std::int32_t target, const DataFixes& fixes = {});

Result<std::int32_t> read_user_version(Connection& conn);
Result<void> write_user_version(Connection& conn, std::int32_t version);
// `table`, `column` and `declaration` are constants of the caller, never outside text.
Result<void> add_column_if_missing(Connection& conn, std::string_view table,
                                   std::string_view column, std::string_view declaration);
// One statement without parameters; answers the number of rows changed.
Result<std::int64_t> exec_sql(Connection& conn, std::string_view sql);

}  // namespace scrivane::db
