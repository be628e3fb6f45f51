/*
 * Keeps a map from job keys to shared flags under one mutex. Tokens are shared pointers, so a job
 * can go on polling its flag without the lock, even after its entry is gone.
 */
#include "shared/cancel.h"

namespace scrivane {

CancelToken CancelRegistry::register_token(std::string_view key) {
  auto token = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mu_);
  tokens_.insert_or_assign(std::string(key), token);
  return token;
}

CancelToken CancelRegistry::find(std::string_view key) const {
  std::lock_guard lock(mu_);
  auto it = tokens_.find(key);
  return it == tokens_.end() ? nullptr : it->second;
}

void CancelRegistry::cancel(std::string_view key) {
  std::lock_guard lock(mu_);
  auto it = tokens_.find(key);
  if (it != tokens_.end()) {
    it->second->store(true);
    return;
  }
  tokens_.emplace(std::string(key), std::make_shared<std::atomic<bool>>(true));
}

void CancelRegistry::release(std::string_view key, const CancelToken& token) {
  std::lock_guard lock(mu_);
  auto it = tokens_.find(key);
  // Compares pointers, so an ending job leaves alone the token of a newer job that took over its
  // key.
  if (it != tokens_.end() && it->second == token) tokens_.erase(it);
}

}  // namespace scrivane
