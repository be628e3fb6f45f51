// The tessel interchange documents as providers of the store: a document of
// kind "tessel" (one chat profile) or "tessel.bundle" (a list of them) turned
// into providers, and a chat provider written out as one. Only chat
// providers can be expressed; the other kinds travel as share strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/db.h"
#include "services/ai/provider.h"
#include "services/ai/share.h"
#include "shared/aes_gcm.h"
#include "shared/error.h"

namespace scrivane::ai {

struct TesselImport {
  std::vector<ShareProvider> providers;  // at least one, in document order
  std::uint32_t skipped = 0;             // OAuth profiles of a bundle left out
  bool bundle = false;
};

// The document's providers, or InvalidInput with the text the page shows.
Result<TesselImport> import_tessel_profiles(std::string_view text);

// One new provider per importable profile, in order; the rows inserted
// before a failure stay.
Result<std::vector<ApiProvider>> import_provider_bundle(db::SharedDb& db, const Cipher& cipher,
                                                        std::string_view share);

// The chat provider as an indented document with sorted keys; the key is
// written in clear (empty when none is stored), as other tools expect it.
Result<std::string> export_provider_tessel(db::SharedDb& db, const Cipher& cipher, std::int64_t id);

}  // namespace scrivane::ai
