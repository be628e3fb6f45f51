// Pictures made at test time: noise (so that files are not tiny after
// compression) encoded as PNG, JPEG or WebP, and a reader of the size of an
// encoded picture.
#pragma once

#include <vips/vips.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tessel/media/image.h"

namespace scrivane::test::pictures {

enum class Pic { Png, Jpeg, Webp };

// A width × height picture of noise with `bands` bands (1 grey, 3 RGB,
// 4 RGBA).
inline std::string make_picture(Pic kind, int width, int height, int bands = 3) {
  if (!tessel::image_library_ready()) throw std::runtime_error("libvips");
  VipsImage *noise = nullptr, *bytes = nullptr, *joined = nullptr;
  if (vips_gaussnoise(&noise, width, height, "mean", 128.0, "sigma", 60.0, nullptr)) throw std::runtime_error("noise");
  if (vips_cast_uchar(noise, &bytes, nullptr)) throw std::runtime_error("cast");
  g_object_unref(noise);
  VipsImage* in = bytes;
  if (bands > 1) {
    VipsImage* copies[4] = {bytes, bytes, bytes, bytes};
    if (vips_bandjoin(copies, &joined, bands, nullptr)) throw std::runtime_error("bands");
    g_object_unref(bytes);
    in = joined;
    in->Type = VIPS_INTERPRETATION_sRGB;
  }
  void* buf = nullptr;
  size_t len = 0;
  int rc = kind == Pic::Png    ? vips_pngsave_buffer(in, &buf, &len, "compression", 1, nullptr)
           : kind == Pic::Jpeg ? vips_jpegsave_buffer(in, &buf, &len, "Q", 90, nullptr)
                               : vips_webpsave_buffer(in, &buf, &len, "Q", 80, nullptr);
  g_object_unref(in);
  if (rc) throw std::runtime_error("save");
  std::string out(static_cast<const char*>(buf), len);
  g_free(buf);
  return out;
}

struct PictureSize {
  int width, height, bands;
};

inline PictureSize picture_size(const std::string& bytes) {
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (!image) throw std::runtime_error("load");
  PictureSize s{image->Xsize, image->Ysize, image->Bands};
  g_object_unref(image);
  return s;
}

}  // namespace scrivane::test::pictures
