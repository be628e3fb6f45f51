// The bytes of an audio file that a user offers as a shot's dubbing: the WAV
// chunk walk and everything libavformat is asked about them.
#include <cstdint>
#include <string_view>

#include "services/media/audio/audio_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)scrivane::media::is_truncated_wav(bytes);
  (void)scrivane::media::inspect_audio_bytes(bytes);
  return 0;
}
