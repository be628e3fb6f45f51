// The argument records of novel import: plain data whose `visit` lists
// the fields once, in order (see shared/record.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/record.h"

namespace scrivane::exports {

struct BatchImportItem {
  SCRIVANE_RECORD(BatchImportItem);
  std::string source;
  std::string title, genre, summary;
  template <class V> void visit(V& v) {
    v.req("source", source); v.def("title", title); v.def("genre", genre); v.def("summary", summary);
  }
};

enum class BatchImportMode { File, Folder };

struct BatchImportRequest {
  SCRIVANE_RECORD(BatchImportRequest);
  std::optional<BatchImportMode> mode;
  std::optional<std::string> rule, custom_regex;
  std::vector<BatchImportItem> items;
  template <class V> void visit(V& v) {
    v.opt("mode", mode); v.opt("rule", rule); v.opt("custom_regex", custom_regex);
    v.req("items", items);
  }
};

// Read by the JSON record reader (found by argument-dependent lookup).
json_read::ReadError read(const nlohmann::json& v, BatchImportMode& out);

}  // namespace scrivane::exports
