// The one channel through which background work reports to the page.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace scrivane {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Payloads are camelCase JSON; the sink may be called from any thread.
  virtual void emit(std::string_view name, const nlohmann::ordered_json& payload) = 0;
};

// For background work: the page may be gone, and the work goes on
// regardless of what the sink does with the event.
inline void emit_quietly(EventSink& sink, std::string_view name, const nlohmann::ordered_json& payload) {
  try {
    sink.emit(name, payload);
  } catch (...) {
  }
}

}  // namespace scrivane
