// Opening addresses with the system's default handler and showing files in
// the file manager. Programs get argument vectors, never a shell line.
#pragma once

#include <filesystem>
#include <string_view>

#include "shared/error.h"

namespace scrivane::shell {

class Opener {
 public:
  virtual ~Opener() = default;
  // Only http, https, mailto and tel addresses are opened.
  virtual Result<void> open_url(std::string_view url) = 0;
  // Shows the file selected in its folder (or the folder itself).
  virtual Result<void> reveal_item(const std::filesystem::path& path) = 0;
};

// xdg-open and the file manager's D-Bus interface.
class SystemOpener : public Opener {
 public:
  Result<void> open_url(std::string_view url) override;
  Result<void> reveal_item(const std::filesystem::path& path) override;
};

}  // namespace scrivane::shell
