/*
 * Drives the cover drawing command end to end against a fake image service running inside the
 * test. A test scripts replies, registers an image provider that points at the service, creates a
 * work and invokes the command; it then compares the answer, the recorded requests, the stored
 * file and the work's cover path. Provider settings are changed between calls in one test, so
 * later expectations depend on the earlier steps. The prompt builder is also called directly,
 * without a service.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include <fmt/format.h>

#include "services/works/cover_ai.h"
#include "support/app_fixture.h"
#include "support/fake_ai.h"
#include "tessel/media/wire.h"
#include "tessel/media_samples.h"

namespace scrivane {
namespace {

using nlohmann::json;
using test::FakeAiServer;
using test::FakeReply;

class CoverCommands : public test::AppTest {
 protected:
  // Pastes the text in as the whole "input" member, so it must be a complete JSON object. Doubled
  // braces are how fmt writes a literal brace.
  std::int64_t work(const std::string& input_json) {
    return ok("create_project", fmt::format(R"({{"input":{}}})", input_json)).get<std::int64_t>();
  }
  // An empty key leaves api_key out of the input altogether, which is how a test gets a provider
  // without a key.
  std::int64_t image_provider(const std::string& endpoint, const std::string& key) {
    json input = {{"name", "生图"}, {"endpoint", endpoint}, {"model", "img-model"}, {"kind", "image"}};
    if (!key.empty()) input["api_key"] = key;
    return ok("create_provider", json{{"input", input}}.dump()).get<std::int64_t>();
  }
  // Goes through invoke, so a refusal comes back as JSON to compare instead of failing the test. A
  // prompt_member has to bring its own leading comma, because it lands right after the id.
  json cover(std::int64_t id, const std::string& prompt_member = "") {
    return json::parse(invoke("generate_project_cover", fmt::format(R"({{"projectId":{}{}}})", id, prompt_member)).value.dump());
  }
};

TEST_F(CoverCommands, GeneratedCoverIsStoredAndShown) {
  FakeAiServer ai;
  const std::string jpeg = tessel::test::jpeg_like(3000);
  ai.script("POST", "/v1/images/generations",
            FakeReply::json({{"data", {{{"b64_json", tessel::detail::base64_encode(jpeg)}}}}}));
  image_provider(ai.url("/v1"), "sk-cover");
  // The padded title and blank summary are deliberate: the prompt expected below has the title
  // trimmed and no summary part.
  const auto id = work(R"({"title":" 长夜 ","genre":"悬疑","summary":"  "})");

  // A prompt of spaces counts as none, so the text is built from the work.
  auto answer = invoke("generate_project_cover", fmt::format(R"({{"projectId":{},"prompt":"  "}})", id));
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  const std::string path = answer.value.get<std::string>();
  // The name is the work's id, a 14-digit stamp and an extension matching the JPEG bytes that came
  // back.
  EXPECT_TRUE(std::regex_match(path, std::regex(fmt::format(R"(project_covers/{}_\d{{14}}\.jpg)", id)))) << path;
  EXPECT_EQ(test::read_file_bytes((home_->data_dir() / path).string()), jpeg);
  EXPECT_EQ(ok("get_project", fmt::format(R"({{"id":{}}})", id))["cover_path"], path);
  EXPECT_EQ(ok("read_project_cover", fmt::format(R"({{"projectId":{}}})", id)),
            "data:image/jpeg;base64," + tessel::detail::base64_encode(jpeg));

  const auto sent = ai.requests("/v1/images/generations");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer sk-cover");
  // Compares the whole body, so an extra member would fail as well as a wrong one.
  EXPECT_EQ(sent[0].json(), (json{{"model", "img-model"},
                                  {"prompt", "竖版小说书籍封面插画，悬疑题材，作品《长夜》，氛围契合、构图精美、高质量插画，画面不含任何文字"},
                                  {"image_size", "720x1280"},
                                  {"batch_size", 1}}));

  // A given prompt is used trimmed.
  ok("generate_project_cover", fmt::format(R"({{"projectId":{},"prompt":" 雨夜古城 "}})", id));
  // Requests accumulate over the test, so index 1 is the second drawing.
  EXPECT_EQ(ai.requests("/v1/images/generations")[1].json()["prompt"], "雨夜古城");
}

TEST(CoverPrompt, BuiltFromTheWorksNonBlankFields) {
  works::Project p;
  EXPECT_EQ(works::cover_prompt(p, std::nullopt), "竖版小说书籍封面插画，氛围契合、构图精美、高质量插画，画面不含任何文字");
  p.title = "长夜";
  p.genre = " ";
  // The summary's own full stop survives trimming, which is why the expected text has "。，" where
  // the next part begins.
  p.summary = " 一座城的最后一夜。 ";
  EXPECT_EQ(works::cover_prompt(p, std::string(" \n")),
            "竖版小说书籍封面插画，作品《长夜》，一座城的最后一夜。，氛围契合、构图精美、高质量插画，画面不含任何文字");
}

TEST_F(CoverCommands, ProviderAndWorkFailures) {
  FakeAiServer ai;
  const auto id = work(R"({"title":"长夜"})");
  // No provider exists yet, and still the answer is about the work: the work is looked up before
  // the provider.
  EXPECT_EQ(err("generate_project_cover", R"({"projectId":999})").dump(),
            R"({"code":"NOT_FOUND","message":"未找到: 作品 '999' 不存在"})");
  EXPECT_EQ(cover(id), (json{{"code", "PROVIDER_NOT_CONFIGURED"},
                             {"message", "尚未配置生图供应商，请在 设置 → 生图 添加并启用"},
                             {"kind", "image"}}));

  const auto provider = image_provider(ai.url("/v1"), "");
  EXPECT_EQ(cover(id)["message"], "生图供应商尚未配置 API Key，请在 设置 → 生图 填写");
  // The key is still missing here, yet the answer changes to the endpoint, so the endpoint is
  // checked ahead of the key.
  ok("update_provider", json{{"id", provider}, {"input", {{"name", "生图"}, {"endpoint", "  "}, {"model", "m"}}}}.dump());
  EXPECT_EQ(cover(id), (json{{"code", "PROVIDER_NOT_CONFIGURED"},
                             {"message", "生图供应商未配置端点，请在 设置 → 生图 补全"},
                             {"kind", "image"}}));
  // The refusals so far were all decided locally; no request left for the service.
  EXPECT_EQ(ai.request_count(), 0u);

  // The image service's refusal reaches the page as its own text.
  ok("update_provider", json{{"id", provider}, {"input", {{"name", "生图"}, {"endpoint", ai.url("/v1")}, {"model", "m"}}}}.dump());
  ok("set_provider_key", json{{"id", provider}, {"key", "sk"}}.dump());
  ai.script("POST", "/v1/images/generations", FakeReply::text("slow", "text/plain", 429));
  EXPECT_EQ(cover(id), (json{{"code", "INTERNAL"}, {"message", "出图失败（HTTP 429）：供应商限流，请稍后重试。原始响应：slow"}}));
  EXPECT_EQ(ok("get_project", fmt::format(R"({{"id":{}}})", id))["cover_path"], nullptr);
}

// A stop through the request id ends the drawing while a silent service
// holds it, in either protocol: the call answers Cancelled at once, the
// transfer is gone and nothing is stored.
TEST_F(CoverCommands, ACancelThroughTheRequestIdEndsTheDrawing) {
  using namespace std::chrono_literals;
  FakeAiServer ai;
  const std::string dash = "/dashscope/api/v1";
  // The 120 s delay is longer than every wait below, so a call that ends in time was ended by the
  // cancel and not by a late reply.
  ai.script("POST", "/v1/images/generations",
            FakeReply::json({{"data", {{{"b64_json", tessel::detail::base64_encode(tessel::test::jpeg_like(3000))}}}}})
                .with_head_delay(120s));
  // This protocol takes two steps: the submit answers at once with a task id, then the status
  // query is the request that hangs.
  ai.script("POST", dash + "/services/aigc/text2image/image-synthesis", FakeReply::json({{"output", {{"task_id", "t"}}}}));
  ai.script("GET", dash + "/tasks/t", FakeReply::json({{"output", {{"task_status", "RUNNING"}}}}).with_head_delay(120s));
  const auto provider = image_provider(ai.url("/v1"), "sk");
  const auto id = work(R"({"title":"长夜"})");
  for (const std::string& base : {std::string("/v1"), dash}) {
    SCOPED_TRACE(base);
    ok("update_provider", json{{"id", provider}, {"input", {{"name", "生图"}, {"endpoint", ai.url(base)}, {"model", "m"}}}}.dump());
    // Drops the previous round's requests, since the counts below start from zero for each
    // protocol.
    ai.clear_requests();
    const std::string args = fmt::format(R"({{"projectId":{},"requestId":"cover-{}"}})", id, base);
    // The call needs its own thread because it blocks until cancelled. If an assertion leaves the
    // test early, the future's destructor still waits for the thread, while args, declared before
    // it, is alive.
    auto running = std::async(std::launch::async, [&] { return invoke("generate_project_cover", args); });
    const std::size_t held = base == dash ? 2 : 1;
    // Waits up to 2000 × 5 ms = 10 s for the service to hold the expected request. Cancelling
    // earlier could hit the call before it reached the stage under test.
    for (int i = 0; i < 2000 && ai.request_count() < held; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(ai.request_count(), held);
    const auto stopped_at = std::chrono::steady_clock::now();
    ok("cancel_ai_request", fmt::format(R"({{"requestId":"cover-{}"}})", base));
    ASSERT_EQ(running.wait_for(20s), std::future_status::ready) << "the cover still waits for the service";
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 5s);
    EXPECT_EQ(running.get().value.value("code", ""), "CANCELLED");
    // An unchanged count shows that the cancelled call neither retried nor polled again.
    EXPECT_EQ(ai.request_count(), held);
    // A finished call must also take its id out of the registry.
    EXPECT_FALSE(state().ai_requests.contains("cover-" + base));
  }
  EXPECT_EQ(ok("get_project", fmt::format(R"({{"id":{}}})", id))["cover_path"], nullptr);
  // Not even the folder was made, so nothing is prepared on disk before a picture arrives.
  EXPECT_FALSE(std::filesystem::exists(home_->data_dir() / "project_covers"));
}

}  // namespace
}  // namespace scrivane
