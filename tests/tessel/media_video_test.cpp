#include "tessel/media/video.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "media_samples.h"
#include "support/fake_ai.h"
#include "tessel/media/wire.h"

namespace tessel {
namespace {

using nlohmann::json;
using scrivane::test::FakeAiServer;
using scrivane::test::FakeReply;

constexpr const char* kNewApiExtra = R"({"video_api":"newapi"})";

VideoRequest shot_request() {
  VideoRequest r = default_video_request();
  r.prompt = "推镜";
  r.first_frame = "https://img/first.png";
  r.last_frame = "https://img/last.png";
  r.ratio = "16:9";
  return r;
}

TEST(VideoVendor, DetectionAndMarkers) {
  struct Case {
    std::string endpoint;
    std::string extra;
    VideoVendor vendor;
    bool last_frame;
  };
  const Case cases[] = {
      {"https://api.MiniMaxi.com/v1", "", VideoVendor::MiniMax, true},
      {"https://api.minimax.chat/v1", "", VideoVendor::Ark, true},  // "minimax" alone is not the marker
      {"https://minimaxi.dashscope.example/v1", "", VideoVendor::MiniMax, false},
      {"https://dashscope.aliyuncs.com/api/v1", "", VideoVendor::DashScope, false},
      {"https://open.bigmodel.cn/api/paas/v4", "", VideoVendor::Zhipu, true},
      {"https://zhipu.example/v4", kNewApiExtra, VideoVendor::Zhipu, false},
      {"https://api.siliconflow.cn/v1", kNewApiExtra, VideoVendor::SiliconFlow, false},
      {"https://relay.example/v1", kNewApiExtra, VideoVendor::NewApi, false},
      {"https://relay.example/v1", R"({"video_api":"NewAPI"})", VideoVendor::Ark, true},
      {"https://relay.example/v1", R"({"video_api":true})", VideoVendor::Ark, true},
      {"https://relay.example/v1", "video_api=newapi", VideoVendor::Ark, true},
      {"https://relay.example/v1", R"(["newapi"])", VideoVendor::Ark, true},
      {"https://ark.cn-beijing.volces.com/api/v3", "{}", VideoVendor::Ark, true},
  };
  for (const Case& c : cases) {
    const VideoClient client = detect_video_vendor(c.endpoint, "m", "k", c.extra);
    EXPECT_EQ(client.vendor, c.vendor) << c.endpoint << " " << c.extra;
    EXPECT_EQ(video_supports_last_frame(c.endpoint, c.extra), c.last_frame) << c.endpoint << " " << c.extra;
    EXPECT_EQ(is_generic_video_api(c.endpoint, c.extra), c.last_frame) << c.endpoint << " " << c.extra;
    EXPECT_EQ(client.endpoint, c.endpoint);
    ASSERT_TRUE(client.http_client);
    EXPECT_EQ(client.http_client->limits().total, std::chrono::seconds(240));
  }
  EXPECT_TRUE(is_newapi_video_gateway(R"({"video_api":"newapi","x":1})"));
  EXPECT_FALSE(is_newapi_video_gateway(""));

  const VideoRequest d = default_video_request();
  EXPECT_EQ(d.ratio, "9:16");
  EXPECT_EQ(d.resolution, "720p");
  EXPECT_EQ(d.duration, 5u);
  EXPECT_TRUE(d.prompt.empty() && d.first_frame.empty() && d.last_frame.empty());

  EXPECT_EQ(ark_video_tasks_url("https://h/api/v3//"), "https://h/api/v3/contents/generations/tasks");
  EXPECT_EQ(ark_video_tasks_url("https://h/api/v3/contents/generations/tasks//"),
            "https://h/api/v3/contents/generations/tasks");
  EXPECT_EQ(video_generations_url("https://h/v1/"), "https://h/v1/video/generations");
  EXPECT_EQ(video_generations_url("https://h/v1/video/generations/"), "https://h/v1/video/generations");
}

// One provider of each protocol, from submission to the three states.
struct Protocol {
  const char* name;
  std::string endpoint_path;
  std::string extra;
  VideoVendor vendor;
  std::string submit_path;
  json body;
  json submit_reply;
  std::string task_id;
  std::string query_method, query_path, query_string;
  json running, succeeded, failed;
  std::string failed_reason;
};

std::vector<Protocol> protocols() {
  const std::string first = "https://img/first.png", last = "https://img/last.png";
  return {
      {"Ark", "/api/v3/", "", VideoVendor::Ark, "/api/v3/contents/generations/tasks",
       {{"model", "vm"},
        {"content",
         {{{"type", "text"}, {"text", "推镜 --rs 720p --rt 16:9 --dur 5"}},
          {{"type", "image_url"}, {"image_url", {{"url", first}}}, {"role", "first_frame"}},
          {{"type", "image_url"}, {"image_url", {{"url", last}}}, {"role", "last_frame"}}}},
        {"ratio", "16:9"},
        {"resolution", "720p"},
        {"duration", 5}},
       {{"id", "cgt-1"}}, "cgt-1", "GET", "/api/v3/contents/generations/tasks/cgt-1", "",
       {{"status", "running"}},
       {{"status", "succeeded"}, {"content", {{"video_url", "https://v/ark.mp4"}}}},
       {{"status", "failed"}, {"error", {{"message", "InputImageSensitiveContentDetected"}}}},
       "InputImageSensitiveContentDetected"},
      {"MiniMax", "/minimaxi/v1", "", VideoVendor::MiniMax, "/minimaxi/v1/video_generation",
       {{"model", "vm"}, {"prompt", "推镜"}, {"first_frame_image", first}, {"last_frame_image", last}},
       {{"task_id", "mm-1"}}, "mm-1", "GET", "/minimaxi/v1/query/video_generation", "task_id=mm-1",
       {{"status", "Processing"}},
       {{"status", "Success"}, {"file_id", "f-1"}},
       {{"status", "Fail"}, {"base_resp", {{"status_msg", "x"}}}},
       "任务失败"},
      {"DashScope", "/dashscope/api/v1", "", VideoVendor::DashScope,
       "/dashscope/api/v1/services/aigc/video-generation/video-synthesis",
       {{"model", "vm"},
        {"input", {{"media", {{{"type", "image"}, {"url", first}}}}, {"prompt", "推镜"}}},
        {"parameters", {{"duration", 5}, {"resolution", "720P"}}}},
       {{"output", {{"task_id", "ds-1"}, {"task_status", "PENDING"}}}}, "ds-1", "GET", "/dashscope/api/v1/tasks/ds-1", "",
       {{"output", {{"task_status", "RUNNING"}}}},
       {{"output", {{"task_status", "SUCCEEDED"}, {"video_url", "https://v/ds.mp4"}}}},
       {{"output", {{"task_status", "CANCELED"}, {"message", "已取消"}}}, {"message", "top"}},
       "已取消"},
      {"Zhipu", "/bigmodel/api/paas/v4", "", VideoVendor::Zhipu, "/bigmodel/api/paas/v4/videos/generations",
       {{"model", "vm"}, {"prompt", "推镜"}, {"image_url", {first, last}}},
       {{"id", "zp-1"}}, "zp-1", "GET", "/bigmodel/api/paas/v4/async-result/zp-1", "",
       {{"task_status", "PROCESSING"}},
       {{"task_status", "SUCCESS"}, {"video_result", {{{"url", "https://v/zp.mp4"}}}}},
       {{"task_status", "FAIL"}},
       "任务失败"},
      {"SiliconFlow", "/siliconflow/v1/", kNewApiExtra, VideoVendor::SiliconFlow, "/siliconflow/v1/video/submit",
       {{"model", "vm"}, {"prompt", "推镜"}, {"image_size", "1280x720"}, {"image", first}},
       {{"requestId", "sf-1"}}, "sf-1", "POST", "/siliconflow/v1/video/status", "",
       {{"status", "InProgress"}},
       {{"status", "Succeed"}, {"results", {{"videos", {{{"url", "https://v/sf.mp4"}}}}}}},
       {{"status", "Failed"}, {"reason", "余额不足"}},
       "余额不足"},
      {"NewApi", "/relay/v1", kNewApiExtra, VideoVendor::NewApi, "/relay/v1/video/generations",
       {{"model", "vm"}, {"prompt", "推镜"}, {"duration", 5}, {"width", 1280}, {"height", 720}, {"image", first}},
       {{"id", "na-1"}, {"task_id", "other"}}, "na-1", "GET", "/relay/v1/video/generations/na-1", "",
       {{"status", "queued"}},
       {{"status", "completed"}, {"metadata", {{"url", "https://v/meta.mp4"}}}, {"video_url", "https://v/na.mp4"}},
       {{"status", "error"}, {"message", "上游失败"}, {"fail_reason", "later"}},
       "上游失败"},
  };
}

TEST(VideoTasks, EveryProtocolSubmitsAndMapsItsStates) {
  for (const Protocol& p : protocols()) {
    SCOPED_TRACE(p.name);
    FakeAiServer ai;
    const VideoClient client = detect_video_vendor(ai.url(p.endpoint_path), "vm", "sk-vid", p.extra);
    ASSERT_EQ(client.vendor, p.vendor);

    ai.script("POST", p.submit_path, FakeReply::json(p.submit_reply));
    auto id = submit_video_task(client, shot_request());
    ASSERT_TRUE(id) << id.error().text();
    EXPECT_EQ(*id, p.task_id);
    auto submits = ai.requests(p.submit_path);
    ASSERT_EQ(submits.size(), 1u);
    EXPECT_EQ(submits[0].header("Authorization"), "Bearer sk-vid");
    EXPECT_EQ(submits[0].header("Content-Type"), "application/json");
    EXPECT_EQ(submits[0].header("X-DashScope-Async"),
              p.vendor == VideoVendor::DashScope ? std::optional<std::string>("enable") : std::nullopt);
    EXPECT_EQ(submits[0].json(), p.body);

    const std::string video_url = p.vendor == VideoVendor::Ark         ? "https://v/ark.mp4"
                                  : p.vendor == VideoVendor::MiniMax   ? "https://v/mm.mp4"
                                  : p.vendor == VideoVendor::DashScope ? "https://v/ds.mp4"
                                  : p.vendor == VideoVendor::Zhipu     ? "https://v/zp.mp4"
                                  : p.vendor == VideoVendor::SiliconFlow ? "https://v/sf.mp4"
                                                                         : "https://v/meta.mp4";
    if (p.vendor == VideoVendor::MiniMax)
      ai.script("GET", "/minimaxi/v1/files/retrieve", FakeReply::json({{"file", {{"download_url", video_url}}}}));
    const std::pair<json, VideoTaskState> states[] = {
        {p.running, VideoTaskState::running()},
        {p.succeeded, VideoTaskState::succeeded(video_url)},
        {p.failed, VideoTaskState::failed(p.failed_reason)},
        {json::object(), VideoTaskState::running()},
    };
    for (const auto& [reply, expected] : states) {
      ai.clear_requests();
      ai.script(p.query_method, p.query_path, FakeReply::json(reply));
      auto state = query_video_task(client, *id);
      ai.clear_scripts();
      if (p.vendor == VideoVendor::MiniMax)
        ai.script("GET", "/minimaxi/v1/files/retrieve", FakeReply::json({{"file", {{"download_url", video_url}}}}));
      ASSERT_TRUE(state) << reply.dump() << ": " << state.error().text();
      EXPECT_EQ(*state, expected) << reply.dump();
      const auto queries = ai.requests(p.query_path);
      ASSERT_EQ(queries.size(), 1u);
      EXPECT_EQ(queries[0].method, p.query_method);
      EXPECT_EQ(queries[0].query, p.query_string);
      EXPECT_EQ(queries[0].header("Authorization"), "Bearer sk-vid");
      if (p.vendor == VideoVendor::SiliconFlow) {
        EXPECT_EQ(queries[0].json(), (json{{"requestId", "sf-1"}}));
      }
      if (p.vendor == VideoVendor::MiniMax && expected.is_succeeded()) {
        const auto files = ai.requests("/minimaxi/v1/files/retrieve");
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].query, "file_id=f-1");
        EXPECT_EQ(files[0].header("Authorization"), "Bearer sk-vid");
      }
    }
  }
}

json submitted_body(const std::string& endpoint_path, const std::string& submit_path, const VideoRequest& request,
                    const std::string& extra = "") {
  FakeAiServer ai;
  ai.script("POST", submit_path, FakeReply::json({{"id", "1"}, {"task_id", "1"}, {"requestId", "1"}}));
  auto id = submit_video_task(detect_video_vendor(ai.url(endpoint_path), "vm", "k", extra), request);
  EXPECT_TRUE(id) << (id ? "" : id.error().text());
  auto seen = ai.requests(submit_path);
  return seen.empty() ? json() : seen[0].json();
}

TEST(VideoTasks, BodyVariants) {
  VideoRequest ark = default_video_request();
  ark.prompt = "  推镜  ";
  ark.last_frame = "   ";
  json body = submitted_body("/api/v3", "/api/v3/contents/generations/tasks", ark);
  ASSERT_EQ(body["content"].size(), 2u);  // a blank last frame adds no part
  EXPECT_EQ(body["content"][0]["text"], "推镜 --rs 720p --rt 9:16 --dur 5");
  EXPECT_EQ(body["content"][1], (json{{"type", "image_url"}, {"image_url", {{"url", ""}}}, {"role", "first_frame"}}));
  EXPECT_EQ(body["ratio"], "9:16");
  EXPECT_EQ(body["resolution"], "720p");
  EXPECT_EQ(body["duration"], 5);
  ark.prompt = "";
  ark.duration = 10;
  EXPECT_EQ(submitted_body("/api/v3/contents/generations/tasks//", "/api/v3/contents/generations/tasks", ark)["content"][0]["text"],
            "--rs 720p --rt 9:16 --dur 10");

  VideoRequest single = default_video_request();
  single.first_frame = "https://img/a.png";
  single.prompt = " 慢推 ";
  EXPECT_EQ(submitted_body("/bigmodel/v4", "/bigmodel/v4/videos/generations", single)["image_url"], "https://img/a.png");
  EXPECT_EQ(submitted_body("/minimaxi/v1", "/minimaxi/v1/video_generation", single),
            (json{{"model", "vm"}, {"prompt", " 慢推 "}, {"first_frame_image", "https://img/a.png"}}));

  struct Size {
    std::string ratio, image_size;
  };
  for (const Size& s : {Size{"16:9", "1280x720"}, Size{"1:1", "960x960"}, Size{" 16:9", "720x1280"}, Size{"4:3", "720x1280"}}) {
    VideoRequest r = default_video_request();
    r.ratio = s.ratio;
    EXPECT_EQ(submitted_body("/siliconflow/v1", "/siliconflow/v1/video/submit", r)["image_size"], s.image_size) << s.ratio;
  }

  struct Dims {
    std::string resolution, ratio;
    int width, height;
  };
  for (const Dims& d : {Dims{"1080p", "16:9", 1920, 1080}, Dims{"480p", "9:16", 480, 853}, Dims{"4k", "9:16", 720, 1280},
                        Dims{"720p", " 1:1 ", 720, 720}}) {
    VideoRequest r = default_video_request();
    r.resolution = d.resolution;
    r.ratio = d.ratio;
    json b = submitted_body("/relay/v1", "/relay/v1/video/generations", r, kNewApiExtra);
    EXPECT_EQ(b["width"], d.width) << d.resolution << d.ratio;
    EXPECT_EQ(b["height"], d.height) << d.resolution << d.ratio;
    EXPECT_FALSE(b.contains("image")) << "no first frame, no image member";
  }

  // The relay's first frame is compacted when large; other texts pass as they are.
  VideoRequest big = default_video_request();
  const std::string png = test::real_png(400, 300, [](int x, int y) { return static_cast<std::uint32_t>(x * y); });
  big.first_frame = "data:image/png;base64," + detail::base64_encode(png);
  const std::string sent = submitted_body("/relay/v1", "/relay/v1/video/generations", big, kNewApiExtra)["image"];
  EXPECT_TRUE(sent.starts_with("data:image/jpeg;base64,")) << sent.substr(0, 30);
  big.first_frame = "data:image/png;base64,iVBORw0KGgo=";
  EXPECT_EQ(submitted_body("/relay/v1", "/relay/v1/video/generations", big, kNewApiExtra)["image"], big.first_frame);
}

TEST(VideoTasks, SubmissionFailures) {
  FakeAiServer ai;
  const auto submit = [&](const std::string& endpoint_path, const std::string& submit_path, FakeReply reply,
                          const std::string& extra = "") {
    ai.clear_scripts();
    ai.script("POST", submit_path, std::move(reply));
    auto id = submit_video_task(detect_video_vendor(ai.url(endpoint_path), "vm", "k", extra), shot_request());
    EXPECT_FALSE(id) << *id;
    return id ? std::string() : id.error().text();
  };
  const std::string ark = "/api/v3", ark_path = "/api/v3/contents/generations/tasks";
  const std::string relay = "/relay/v1", relay_path = "/relay/v1/video/generations";
  EXPECT_EQ(submit(ark, ark_path, FakeReply::json({{"id", ""}})), "任务创建响应未返回 task id");
  EXPECT_EQ(submit("/minimaxi", "/minimaxi/video_generation", FakeReply::json({{"base_resp", {}}})),
            "任务创建响应未返回 task_id");
  EXPECT_EQ(submit("/dashscope", "/dashscope/services/aigc/video-generation/video-synthesis",
                   FakeReply::json({{"message", "Arrearage"}})),
            "任务创建响应未返回 task_id: Arrearage");
  EXPECT_EQ(submit("/dashscope", "/dashscope/services/aigc/video-generation/video-synthesis", FakeReply::json({{"output", {}}})),
            "任务创建响应未返回 task_id");
  EXPECT_EQ(submit("/zhipu", "/zhipu/videos/generations", FakeReply::json({{"id", nullptr}})), "任务创建响应未返回 id");
  EXPECT_EQ(submit("/siliconflow", "/siliconflow/video/submit", FakeReply::json(json::object())), "任务创建响应未返回 requestId");
  EXPECT_EQ(submit(relay, relay_path, FakeReply::json({{"id", ""}, {"task_id", "t"}}), kNewApiExtra), "任务创建响应未返回 id");
  // An id that is a number spoils the reply; so does a web page.
  EXPECT_TRUE(submit(ark, ark_path, FakeReply::json({{"id", 12}})).starts_with("解析任务创建响应失败: "));
  EXPECT_TRUE(submit(ark, ark_path, FakeReply::html()).starts_with("解析任务创建响应失败: "));
  EXPECT_EQ(submit(ark, ark_path, FakeReply::text(std::string(301, 'e'), "text/plain", 400)),
            "图生视频提交 HTTP 400: " + std::string(300, 'e') + "…");

  struct Hint {
    int status;
    std::string body;
    std::string expected;
  };
  const Hint hints[] = {
      {429, "slow down", "图生视频提交失败（HTTP 429）：供应商限流，请稍后重试。原始响应：slow down"},
      {401, "bad key", "图生视频提交 HTTP 401: bad key"},
      {401, "insufficient_user_quota",
       "图生视频提交失败（HTTP 401）：供应商余额不足或无权调用该模型，请充值 / 确认该 Key 已开通此视频模型。原始响应：insufficient_user_quota"},
      {403, "forbidden", "图生视频提交失败（HTTP 403）：无权调用该视频模型（Key 未开通或越权），请在供应商后台确认权限。原始响应：forbidden"},
      {413, "too big", "图生视频提交失败（HTTP 413）：请求体过大（首帧图过大）——按理已自动压缩，若仍出现请反馈。原始响应：too big"},
      {400, "余额不足 fail_to_fetch_task", "图生视频提交失败（HTTP 400）：供应商余额不足，请充值后重试。原始响应：余额不足 fail_to_fetch_task"},
      {400, "Upstream returned status 400",
       "图生视频提交失败（HTTP 400）：该图被视频供应商拒绝（通常是内容安全审核误判：首帧含躺卧/露肤/暗光等易触发元素）。建议：① "
       "换一张构图规整、光线明亮的分镜图重试；② 或对该镜头改用其他视频供应商（如火山方舟，会明确返回审核原因）。原始响应：Upstream returned status 400"},
      {400, "bad", "图生视频提交失败（HTTP 400）：提交被供应商拒绝（参数或内容不被接受）。建议换图或换供应商重试。原始响应：bad"},
      {500, "boom", "图生视频提交 HTTP 500: boom"},
  };
  for (const Hint& h : hints)
    EXPECT_EQ(submit(relay, relay_path, FakeReply::text(h.body, "text/plain", h.status), kNewApiExtra), h.expected) << h.status;
  // Other protocols have no hints.
  EXPECT_EQ(submit(ark, ark_path, FakeReply::text("slow down", "text/plain", 429)), "图生视频提交 HTTP 429: slow down");

  const int closed = scrivane::test::fake_ai::unused_loopback_port();
  auto id = submit_video_task(detect_video_vendor("http://127.0.0.1:" + std::to_string(closed) + "/api/v3", "vm", "k", ""),
                              shot_request());
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().text().starts_with("提交图生视频任务失败: 连接失败：")) << id.error().text();
}

// The services that give a failure reason may echo the key in it, plainly
// or in JSON escapes; neither a reason nor a failed exchange carries it on.
TEST(VideoTasks, NoReasonOrFailureCarriesTheKey) {
  FakeAiServer ai;
  const std::string key = "sk-VideoKey-81";
  const std::string spelt = "\\u0073\\u006B-VIDEOKEY-81";
  struct Case {
    const char* name;
    std::string endpoint_path, extra, method, path, body;
    int status;
  };
  const std::string ark_q = "/api/v3/contents/generations/tasks/t";
  const Case cases[] = {
      {"ark", "/api/v3", "", "GET", ark_q, R"({"status":"failed","error":{"message":"key sk-VideoKey-81 bad"}})", 200},
      {"ark escaped", "/api/v3", "", "GET", ark_q, R"({"status":"failed","error":{"message":"key )" + spelt + R"( bad"}})", 200},
      {"dashscope", "/dashscope", "", "GET", "/dashscope/tasks/t",
       R"({"output":{"task_status":"FAILED","message":"key SK-VIDEOKEY-81 bad"}})", 200},
      {"siliconflow", "/siliconflow", "", "POST", "/siliconflow/video/status",
       R"({"status":"Failed","reason":"key )" + spelt + R"( bad"})", 200},
      {"newapi", "/relay", kNewApiExtra, "GET", "/relay/video/generations/t",
       R"({"status":"error","fail_reason":"key sk-videokey-81 bad"})", 200},
      {"status with an escaped echo", "/api/v3", "", "GET", ark_q, R"({"error":"key )" + spelt + R"("})", 401},
      {"unreadable reply", "/api/v3", "", "GET", ark_q, "key " + key + " {", 200},
  };
  for (const Case& c : cases) {
    ai.clear_scripts();
    ai.script(c.method, c.path, FakeReply::json_text(c.body, c.status));
    auto state = query_video_task(detect_video_vendor(ai.url(c.endpoint_path), "vm", key, c.extra), "t");
    const std::string text = state ? state->reason() : state.error().text();
    if (c.status == 200 && c.body.find("status") != std::string::npos) {
      ASSERT_TRUE(state) << c.name << ": " << text;
      EXPECT_TRUE(state->is_failed()) << c.name;
      EXPECT_EQ(text, "key *** bad") << c.name;
    }
    EXPECT_EQ(text.find("81"), std::string::npos) << c.name << ": " << text;
  }
  ai.clear_scripts();
  ai.script("POST", "/api/v3/contents/generations/tasks", FakeReply::json_text(R"({"error":")" + spelt + R"("})", 400));
  auto id = submit_video_task(detect_video_vendor(ai.url("/api/v3"), "vm", key, ""), shot_request());
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().text().find("81"), std::string::npos) << id.error().text();
}

TEST(VideoTasks, QueryEdgeCases) {
  FakeAiServer ai;
  struct Case {
    const char* name;
    std::string endpoint_path, extra, method, path;
    FakeReply reply;
    std::optional<VideoTaskState> state;
    std::string error;
  };
  const std::string ark = "/api/v3", ark_q = "/api/v3/contents/generations/tasks/t";
  const std::string sf = "/siliconflow", sf_q = "/siliconflow/video/status";
  const std::string na = "/relay", na_q = "/relay/video/generations/t";
  const Case cases[] = {
      {"ark succeeded without content", ark, "", "GET", ark_q, FakeReply::json({{"status", "succeeded"}}), {}, "任务成功但未返回视频 URL"},
      {"ark cancelled keeps running", ark, "", "GET", ark_q, FakeReply::json({{"status", "cancelled"}}), VideoTaskState::running(), ""},
      {"ark expired", ark, "", "GET", ark_q, FakeReply::json({{"status", "expired"}, {"error", {{"message", ""}}}}), VideoTaskState::failed(""), ""},
      {"ark failed without error", ark, "", "GET", ark_q, FakeReply::json({{"status", "failed"}}), VideoTaskState::failed("任务失败"), ""},
      {"ark state in capitals", ark, "", "GET", ark_q, FakeReply::json({{"status", "SUCCEEDED"}}), VideoTaskState::running(), ""},
      {"dashscope output without state", "/dashscope", "", "GET", "/dashscope/tasks/t", FakeReply::json({{"output", {{"task_id", "t"}}}}),
       VideoTaskState::running(), ""},
      {"dashscope failed uses the output message", "/dashscope", "", "GET", "/dashscope/tasks/t",
       FakeReply::json({{"output", {{"task_status", "FAILED"}}}, {"message", "top"}}), VideoTaskState::failed("任务失败"), ""},
      {"dashscope succeeded without url", "/dashscope", "", "GET", "/dashscope/tasks/t",
       FakeReply::json({{"output", {{"task_status", "SUCCEEDED"}}}}), {}, "任务成功但未返回 video_url"},
      {"zhipu first item without url", "/zhipu", "", "GET", "/zhipu/async-result/t",
       FakeReply::json({{"task_status", "SUCCESS"}, {"video_result", {{{"cover_image_url", "c"}}, {{"url", "https://v"}}}}}), {},
       "任务成功但未返回 video_result url"},
      {"siliconflow without results", sf, "", "POST", sf_q, FakeReply::json({{"status", "Succeed"}}), {}, "任务成功但未返回视频 URL"},
      {"siliconflow without videos", sf, "", "POST", sf_q, FakeReply::json({{"status", "Succeed"}, {"results", json::object()}}), {},
       "任务成功但未返回视频 URL"},
      {"siliconflow null videos", sf, "", "POST", sf_q, FakeReply::json({{"status", "Succeed"}, {"results", {{"videos", nullptr}}}}), {},
       "解析任务状态响应失败: "},
      {"siliconflow empty reason", sf, "", "POST", sf_q, FakeReply::json({{"status", "Failed"}, {"reason", ""}}), VideoTaskState::failed(""), ""},
      {"newapi capitals keep running", na, kNewApiExtra, "GET", na_q, FakeReply::json({{"status", "SUCCESS"}, {"url", "u"}}),
       VideoTaskState::running(), ""},
      {"newapi first present url even when empty", na, kNewApiExtra, "GET", na_q,
       FakeReply::json({{"status", "succeeded"}, {"video_url", ""}, {"url", "https://v/u.mp4"}}), {}, "任务成功但未返回视频 URL"},
      {"newapi url fallback", na, kNewApiExtra, "GET", na_q, FakeReply::json({{"status", "success"}, {"url", "https://v/u.mp4"}}),
       VideoTaskState::succeeded("https://v/u.mp4"), ""},
      {"newapi failed reason order", na, kNewApiExtra, "GET", na_q,
       FakeReply::json({{"status", "failed"}, {"error", "e"}, {"message", "m"}}), VideoTaskState::failed("e"), ""},
      {"newapi failed fail_reason", na, kNewApiExtra, "GET", na_q, FakeReply::json({{"status", "failed"}, {"fail_reason", "f"}}),
       VideoTaskState::failed("f"), ""},
      {"newapi error that is an object", na, kNewApiExtra, "GET", na_q,
       FakeReply::json({{"status", "failed"}, {"error", {{"message", "m"}}}}), {}, "解析任务状态响应失败: "},
      {"server error page", ark, "", "GET", ark_q, FakeReply::html(502), {},
       "图生视频查询 HTTP 502: <!DOCTYPE html>\n<html><head><title>Welcome</title></head>\n"},
  };
  for (const Case& c : cases) {
    ai.clear_scripts();
    ai.script(c.method, c.path, c.reply);
    auto state = query_video_task(detect_video_vendor(ai.url(c.endpoint_path), "vm", "k", c.extra), "t");
    if (c.state) {
      ASSERT_TRUE(state) << c.name << ": " << state.error().text();
      EXPECT_EQ(*state, *c.state) << c.name;
    } else {
      ASSERT_FALSE(state) << c.name;
      EXPECT_TRUE(state.error().text().starts_with(c.error)) << c.name << ": " << state.error().text();
    }
  }

  // MiniMax: the file step and its failures.
  const auto minimax = [&](json query, std::optional<FakeReply> file) {
    ai.clear_scripts();
    ai.clear_requests();
    ai.script("GET", "/minimaxi/query/video_generation", FakeReply::json(query));
    if (file) ai.script("GET", "/minimaxi/files/retrieve", *file);
    return query_video_task(detect_video_vendor(ai.url("/minimaxi"), "vm", "k", ""), "t");
  };
  auto no_file = minimax({{"status", "Success"}, {"file_id", ""}}, std::nullopt);
  ASSERT_FALSE(no_file);
  EXPECT_EQ(no_file.error().text(), "任务成功但未返回 file_id");
  EXPECT_TRUE(ai.requests("/minimaxi/files/retrieve").empty());
  const json ok = {{"status", "Success"}, {"file_id", "f"}};
  EXPECT_EQ(minimax(ok, FakeReply::json({{"file", {{"download_url", ""}}}})).error().text(), "文件响应未返回 download_url");
  EXPECT_EQ(minimax(ok, FakeReply::text("nope", "text/plain", 404)).error().text(), "取文件 HTTP 404: nope");
  EXPECT_TRUE(minimax(ok, FakeReply::text("x")).error().text().starts_with("解析文件响应失败: "));
  EXPECT_EQ(*minimax({{"status", "Fail"}, {"file_id", "f"}}, std::nullopt), VideoTaskState::failed("任务失败"));

  const int closed = scrivane::test::fake_ai::unused_loopback_port();
  auto state = query_video_task(detect_video_vendor("http://127.0.0.1:" + std::to_string(closed) + "/zhipu", "vm", "k", ""), "t");
  ASSERT_FALSE(state);
  EXPECT_TRUE(state.error().text().starts_with("查询图生视频任务失败: 连接失败")) << state.error().text();
}

}  // namespace
}  // namespace tessel
