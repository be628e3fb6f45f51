// What a service needs beyond its request, passed as one object so that
// signatures stay the same as services come to need more of the runtime.
// The objects referred to outlive every call (they belong to the app); the
// one place that makes a context is AppState::services.
#pragma once

#include <filesystem>
#include <mutex>

#include "database/db.h"
#include "shared/aes_gcm.h"
#include "shared/cancel.h"
#include "shared/events.h"
#include "tessel/client.h"

namespace scrivane {

namespace ai {
class CircuitBreaker;
}
namespace film {
class VariantQueue;
}
namespace media {
struct VideoPollTiming;
}

struct ServiceContext {
  db::SharedDb& db;
  const Cipher& cipher;
  EventSink& events;
  ai::CircuitBreaker& breaker;  // the process's one breaker
  // Times back-offs and the breaker; tests put a manual clock here.
  tessel::Clock& clock;
  // The app's data folder: every media path in a row is relative to it.
  const std::filesystem::path& data_dir;
  // The process's keyed stops ("vid:", "vid-batch:", "aud-batch:" ...).
  CancelRegistry& cancels;
  // The variant films waiting for or holding the one render turn.
  film::VariantQueue& variants;
  // How video tasks poll their services.
  const media::VideoPollTiming& video_poll;
  // Serialises the product library's check-then-insert writes; always taken
  // before `db`, never the other way round.
  std::mutex& product_lock;
};

}  // namespace scrivane
