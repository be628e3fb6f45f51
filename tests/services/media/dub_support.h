// Shared set-up of the dubbing tests: a work with a chapter, shots with
// spoken text, characters with voices, a TTS provider on a fake speech
// service, and the progress events of a task.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/media/audio/shot_audio.h"
#include "services/media/task_support.h"
#include "support/fake_tts.h"
#include "support/media_fixtures.h"

namespace scrivane::test {

// The setters change the object in place and return it by reference, so calls chain, as in
// SpokenShot{}.says("hi").by("Lin"). On a temporary that reference ends with the full expression,
// so a shot kept for later must be copied into a variable. Parts left unset stay empty.
struct SpokenShot {
  std::string narration, dialogue, speaker;
  std::vector<std::string> characters;
  std::string emotion;

  SpokenShot& narrates(std::string s) { narration = std::move(s); return *this; }
  SpokenShot& says(std::string s) { dialogue = std::move(s); return *this; }
  SpokenShot& by(std::string s) { speaker = std::move(s); return *this; }
  SpokenShot& with(std::vector<std::string> names) { characters = std::move(names); return *this; }
  SpokenShot& feeling(std::string s) { emotion = std::move(s); return *this; }
};

inline constexpr const char* kCosyModel = "FunAudioLLM/CosyVoice2-0.5B";

class DubTest : public MediaTaskTest {
 protected:
  void SetUp() override {
    MediaTaskTest::SetUp();
    tts_.set_audio(test_mp3(), test_wav());
  }

  std::int64_t add_shot(const SpokenShot& s) {
    // The post-increment gives the next shot the following position, so shots stand in the order
    // in which a test adds them.
    return add_test_shot({.project_id = work_, .chapter_id = chapter_, .order_index = next_order_++,
                          .dialogue = s.dialogue, .narration = s.narration, .emotion = s.emotion,
                          .speaker = s.speaker, .characters = s.characters});
  }
  std::int64_t add_character(const std::string& name, const std::string& voice, const std::string& style = "",
                             const std::string& role = "") {
    // Values are bound in the order work, name, role, voice, style, although the method takes the
    // role last. A new column must keep the ?n numbers and this list in step.
    return exec(
        "INSERT INTO character (project_id, name, role, traits, voice_id, voice_style) VALUES (?1, ?2, ?3, '[]', ?4, "
        "?5)",
        work_, name, role, voice, style);
  }
  std::int64_t add_tts(const std::string& model = kCosyModel, TtsProtocol protocol = TtsProtocol::OpenAi,
                       const std::string& key = "sk-tts", const std::string& endpoint = "") {
    // An empty endpoint selects the fake service's address for the protocol. "extra" is a string
    // that holds JSON text, not a nested object.
    nlohmann::json input = {{"name", "配音"},
                            {"endpoint", endpoint.empty() ? tts_.endpoint(protocol) : endpoint},
                            {"model", model},
                            {"kind", "tts"},
                            {"api_key", key},
                            {"extra", R"({"appid":"app-1"})"}};
    return ok("create_provider", nlohmann::json{{"input", input}}.dump()).get<std::int64_t>();
  }

  nlohmann::ordered_json dub(std::int64_t shot) {
    // Doubled braces are fmt's escape for literal ones: shot 7 yields {"shotId":7}.
    return ok("generate_shot_audio", fmt::format(R"({{"shotId":{}}})", shot));
  }
  // The JSON body of the n-th speech request (from 0).
  nlohmann::json speech(std::size_t n) {
    auto all = tts_.requests();
    // ASSERT_GT cannot be used in a method that returns a value. The check is therefore repeated
    // below: with one request and n = 1 the test fails and gets a null JSON value instead of
    // reading past the end.
    EXPECT_GT(all.size(), n);
    return all.size() > n ? all[n].json() : nlohmann::json();
  }

  std::size_t progress_events() {
    std::size_t n = 0;
    // The comparison adds 1 or 0, so events with other names are not counted.
    for (const auto& e : sink_.events()) n += e.name == "media://task-progress";
    return n;
  }

  FakeTtsService tts_;
};

}  // namespace scrivane::test
