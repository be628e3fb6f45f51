// Read-only connections to the shared connection's database, for readers
// that must not queue behind its writers: under WAL a reader sees the last
// commit and never waits for a writer, so a read here does not wait for
// another caller's disk sync held under the shared connection's lock.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "database/db.h"

namespace scrivane::db {

class ReadPool {
 public:
  // Opens up to `size` connections, as they are first needed, and keeps
  // them; a lease beyond them (or when one cannot be opened) is of `shared`
  // itself, as is every lease of a database without a file of its own (in
  // memory).
  ReadPool(SharedDb& shared, std::size_t size);
  ReadPool(const ReadPool&) = delete;
  ReadPool& operator=(const ReadPool&) = delete;

  // One connection for its holder alone, given back when it ends.
  class Lease {
   public:
    Lease(Lease&& other) noexcept : pool_(other.pool_), own_(std::move(other.own_)), db_(other.db_) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    SharedDb& db() const { return *db_; }

   private:
    friend class ReadPool;
    Lease(ReadPool* pool, std::unique_ptr<SharedDb> own, SharedDb* db)
        : pool_(pool), own_(std::move(own)), db_(db) {}
    ReadPool* pool_;
    std::unique_ptr<SharedDb> own_;
    SharedDb* db_;
  };

  // A connection of the pool, or the shared one when none is free.
  Lease lease();

 private:
  void give_back(std::unique_ptr<SharedDb> db);

  SharedDb& shared_;
  std::size_t size_;
  std::size_t open_ = 0;  // under mu_
  std::string path_;
  std::mutex mu_;
  std::vector<std::unique_ptr<SharedDb>> idle_;
};

}  // namespace scrivane::db
