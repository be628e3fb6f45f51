#include "database/read_pool.h"

#include <sqlite3.h>

namespace scrivane::db {

ReadPool::ReadPool(SharedDb& shared, std::size_t size) : shared_(shared), size_(size) {
  if (auto conn = shared_.lock()) {
    const char* file = sqlite3_db_filename((*conn)->raw(), "main");
    if (file) path_ = file;
  }
}

ReadPool::Lease::~Lease() {
  if (own_) pool_->give_back(std::move(own_));
}

ReadPool::Lease ReadPool::lease() {
  if (path_.empty()) return Lease(this, nullptr, &shared_);
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      auto db = std::move(idle_.back());
      idle_.pop_back();
      SharedDb* raw = db.get();
      return Lease(this, std::move(db), raw);
    }
    // Each connection holds three files open: a burst of callers must not
    // take the descriptors that new connections of the server need.
    if (open_ >= size_) return Lease(this, nullptr, &shared_);
    ++open_;
  }
  // Without the shared connection's file mapping: a reader's mapping is
  // dropped at every commit of another connection, and mapping the file
  // again (its unmap stalls every thread) costs more than reading the few
  // pages a read needs.
  auto conn = Connection::open(path_, {.create = false, .read_only = true});
  if (!conn) {
    std::lock_guard lock(mu_);
    --open_;
    return Lease(this, nullptr, &shared_);
  }
  auto db = std::make_unique<SharedDb>(std::move(*conn));
  SharedDb* raw = db.get();
  return Lease(this, std::move(db), raw);
}

void ReadPool::give_back(std::unique_ptr<SharedDb> db) {
  // One that an exception left poisoned is closed rather than lent again.
  const bool sound = db->lock().has_value();
  std::lock_guard lock(mu_);
  if (sound) idle_.push_back(std::move(db));
  else --open_;
}

}  // namespace scrivane::db
