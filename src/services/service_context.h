// What a service needs beyond the database, passed as one object so that
// signatures stay the same as services come to need more of the runtime.
// The objects referred to outlive every call (they belong to the app).
#pragma once

#include "database/db.h"
#include "shared/aes_gcm.h"
#include "shared/events.h"
#include "tessel/client.h"

namespace scrivane {

namespace ai {
class CircuitBreaker;
}

struct ServiceContext {
  db::SharedDb& db;
  const Cipher& cipher;
  EventSink& events;
  ai::CircuitBreaker& breaker;  // the process's one breaker
  // Times back-offs and the breaker; tests put a manual clock here.
  tessel::Clock& clock = tessel::system_clock();
};

}  // namespace scrivane
