// Shared set-up of the image generation tests: a fake image service on
// loopback in either style the image client speaks (OpenAI-style images API,
// DashScope asynchronous tasks), the image provider pointing at it, and
// commands started without waiting for their answer.
#pragma once

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "services/storyboard/storyboard_support.h"
#include "support/fake_ai.h"
#include "tessel/media/wire.h"
#include "tessel/media_samples.h"

namespace scrivane::test {

class ImageJobTest : public StoryboardTest {
 protected:
  static constexpr const char* kImagesRoute = "/v1/images/generations";
  static constexpr const char* kDashSubmit = "/dashscope/api/v1/services/aigc/text2image/image-synthesis";

  std::int64_t image_provider(const std::string& endpoint, const std::string& key = "sk-img") {
    nlohmann::json input = {{"name", "生图"}, {"endpoint", endpoint}, {"model", "img-model"}, {"kind", "image"}};
    if (!key.empty()) input["api_key"] = key;
    return ok("create_provider", nlohmann::json{{"input", input}}.dump()).get<std::int64_t>();
  }
  // The OpenAI-style service: every request answers these bytes inline.
  std::int64_t openai_service(const std::string& bytes, std::optional<std::int64_t> seed = std::nullopt) {
    ai_.script("POST", kImagesRoute, openai_reply(bytes, seed));
    return image_provider(ai_.url("/v1"));
  }
  static FakeReply openai_reply(const std::string& bytes, std::optional<std::int64_t> seed = std::nullopt) {
    nlohmann::json body = {{"data", {{{"b64_json", tessel::detail::base64_encode(bytes)}}}}};
    if (seed) body["seed"] = *seed;
    return FakeReply::json(body);
  }
  // The DashScope service: submit, one poll, then the result file at `file`.
  std::int64_t dashscope_service(const std::string& bytes, const std::string& file) {
    ai_.script("POST", kDashSubmit, FakeReply::json({{"output", {{"task_id", "t-1"}, {"task_status", "PENDING"}}}}));
    ai_.script("GET", "/dashscope/api/v1/tasks/t-1",
               FakeReply::json({{"output", {{"task_status", "SUCCEEDED"}, {"results", {{{"url", ai_.url(file)}}}}}}}));
    ai_.script("GET", file, FakeReply::text(bytes, "image/png"));
    return image_provider(ai_.url("/dashscope/api/v1"));
  }

  // A shot of the chapter that the batch and the renderer may draw.
  std::int64_t drawable(std::int64_t order, const std::string& prompt = "雨夜长街") {
    const auto id = add_shot(order);
    exec("UPDATE storyboard_shot SET image_prompt = ?2 WHERE id = ?1", id, prompt);
    return id;
  }

  // Starts a command; the future holds its answer.
  std::future<Answer> start(const std::string& name, const std::string& args) {
    return std::async(std::launch::async, [this, name, args] { return invoke(name, args); });
  }
  // Waits (up to 10 s) until `pred` holds.
  template <class P>
  bool eventually(P pred) {
    for (int i = 0; i < 1000; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The names and phases of the events of one name, in order.
  std::vector<std::string> phases(const std::string& event) {
    std::vector<std::string> out;
    for (const auto& e : sink_.events())
      if (e.name == event) out.push_back(e.payload["phase"].get<std::string>());
    return out;
  }
  std::int64_t count(const std::string& sql) { return int_of(sql); }

  FakeAiServer ai_;
};

}  // namespace scrivane::test
