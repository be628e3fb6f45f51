// Ownership of one libvips image reference, for code that calls libvips
// directly (the library is started through image_library_ready()).
#pragma once

#include <vips/vips.h>

#include <utility>

namespace tessel {

class VipsRef {
 public:
  VipsRef() = default;
  explicit VipsRef(VipsImage* image) : image_(image) {}
  VipsRef(const VipsRef&) = delete;
  VipsRef& operator=(const VipsRef&) = delete;
  VipsRef(VipsRef&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}
  ~VipsRef() { reset(); }
  void reset(VipsImage* image = nullptr) {
    if (image_) g_object_unref(image_);
    image_ = image;
  }
  VipsImage* get() const { return image_; }
  // For a libvips output argument: drops what was held first.
  VipsImage** out() {
    reset();
    return &image_;
  }

 private:
  VipsImage* image_ = nullptr;
};

}  // namespace tessel
