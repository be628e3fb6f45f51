/*
 * Drives image generation, image download and data URL compaction end to end against scripted
 * providers. tag_image_endpoint picks the protocol from the address: the OpenAI style answers one
 * POST with inline base64 or a link, while DashScope creates a task, is polled until it ends and
 * then gives a link. Links go through download_image, which checks and retries. Replies scripted
 * for one method and path are served in order and the last one repeats, so tests clear the scripts
 * between cases. ManualClock stands in for the pauses, so minutes of polling take no real time.
 */
#include "tessel/media/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "log_lines.h"
#include "media_samples.h"
#include "support/fake_ai.h"
#include "tessel/media/log.h"
#include "tessel/media/wire.h"

namespace tessel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using scrivane::test::FakeAiServer;
using scrivane::test::FakeReply;
using scrivane::test::FakeRequest;
using test::jpeg_like;
using test::png_like;

using test::LogLines;

// The nested braces build {"data":[{"b64_json":"..."}]}: the outer pair is a member, the next
// level an array with one object.
json b64_reply(const std::string& bytes) { return {{"data", {{{"b64_json", detail::base64_encode(bytes)}}}}}; }

FakeReply image_file(std::string bytes, std::string type = "image/png") {
  return FakeReply::text(std::move(bytes), std::move(type));
}

TEST(ImageClient, ProtocolAndDefaults) {
  // The match ignores case. It is not tied to the host either: later tests get this protocol from
  // a /dashscope path on the local server.
  EXPECT_EQ(tag_image_endpoint("https://DashScope.aliyuncs.com/api/v1", "m", "k").protocol, ImageProtocol::DashScope);
  const ImageClient openai = tag_image_endpoint(" https://api.example.com/v1/ ", "m1", " key ");
  EXPECT_EQ(openai.protocol, ImageProtocol::OpenAiImages);
  // Tagging stores the strings untouched. Slashes at the end are dealt with when the request
  // address is built, as the next test shows.
  EXPECT_EQ(openai.endpoint, " https://api.example.com/v1/ ");  // kept as passed
  EXPECT_EQ(openai.api_key, " key ");
  EXPECT_TRUE(openai.http_client);
  EXPECT_EQ(openai.http_client->limits().read_idle, 360s);

  const ImageRequest r = default_image_request();
  EXPECT_EQ(r.size, "720x1280");
  EXPECT_TRUE(r.prompt.empty() && r.negative_prompt.empty() && r.reference_images.empty());
  EXPECT_FALSE(r.seed);
}

TEST(OpenAiImages, UrlAndBody) {
  FakeAiServer ai;
  ai.script("POST", "/v1/images/generations", FakeReply::json(b64_reply(png_like(2048))));

  struct Case {
    std::string endpoint_path;
    ImageRequest request;
    json expected_body;
  };
  ImageRequest full = default_image_request();
  full.prompt = "雪夜";
  full.negative_prompt = "文字";
  full.size = "1024X1024";
  full.seed = -7;
  full.reference_images = {"https://r/1.png"};
  ImageRequest two = default_image_request();
  two.prompt = "p";
  two.reference_images = {"https://r/1.png", "data:image/png;base64,AAAA"};
  // The endpoint may be a base with or without a final slash, or already the full path; each form
  // must reach the same path without doubling it. Unset options are left out of the body instead
  // of being sent empty. One reference image goes out as a plain string, two as an array, and the
  // size is passed on as written, capital X included.
  const Case cases[] = {
      {"/v1/", [] { auto r = default_image_request(); r.prompt = "p"; return r; }(),
       {{"model", "img-m"}, {"prompt", "p"}, {"image_size", "720x1280"}, {"batch_size", 1}}},
      {"/v1/images/generations/", full,
       {{"model", "img-m"},
        {"prompt", "雪夜"},
        {"negative_prompt", "文字"},
        {"image_size", "1024X1024"},
        {"batch_size", 1},
        {"seed", -7},
        {"image", "https://r/1.png"}}},
      {"/v1", two,
       {{"model", "img-m"},
        {"prompt", "p"},
        {"image_size", "720x1280"},
        {"batch_size", 1},
        {"image", {"https://r/1.png", "data:image/png;base64,AAAA"}}}},
  };
  for (const Case& c : cases) {
    // Without this, seen would also hold the earlier cases' requests and the count of one would
    // fail.
    ai.clear_requests();
    auto image = generate_image(tag_image_endpoint(ai.url(c.endpoint_path), "img-m", "sk-img"), c.request);
    ASSERT_TRUE(image) << c.endpoint_path << ": " << image.error().text();
    const auto seen = ai.requests();
    ASSERT_EQ(seen.size(), 1u) << c.endpoint_path;
    EXPECT_EQ(seen[0].path, "/v1/images/generations");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer sk-img");
    // Parsed objects compare equal in any key order, so the raw body is checked as well: position
    // 1, right behind the opening brace, means model is written first.
    EXPECT_EQ(seen[0].json(), c.expected_body) << c.endpoint_path;
    // Key order as documented.
    EXPECT_EQ(seen[0].body.find("\"model\""), 1u);
  }
}

TEST(OpenAiImages, PicksTheImageOfTheReply) {
  FakeAiServer ai;
  // The two files differ in length and format, so picking the wrong one shows up in the bytes as
  // well as the extension. Both exceed the 1024 byte minimum.
  const std::string png = png_like(1500), jpeg = jpeg_like(1600);
  ai.script("GET", "/files/a.png", image_file(png));
  ai.script("GET", "/files/b", image_file(jpeg, "image/jpeg"));
  const std::string a_url = ai.url("/files/a.png"), b_url = ai.url("/files/b");

  struct Case {
    const char* name;
    json reply;
    std::string bytes;
    std::string extension;
    std::optional<std::int64_t> seed;
  };
  // The order of preference under test: images wins over data unless it is empty or null, and
  // inside an entry b64_json wins over url unless it is empty. White space around the base64 is
  // tolerated. A null seed counts as none.
  const Case cases[] = {
      {"images before data", {{"images", {{{"url", a_url}}}}, {"data", {{{"url", b_url}}}}, {"seed", 42}}, png, "png", 42},
      {"empty images uses data", {{"images", json::array()}, {"data", {{{"url", b_url}}}}}, jpeg, "jpg", std::nullopt},
      {"b64 before url", {{"data", {{{"b64_json", " " + detail::base64_encode(png) + "\n"}, {"url", b_url}}}}}, png, "png", std::nullopt},
      {"empty b64 falls back to url", {{"data", {{{"b64_json", ""}, {"url", b_url}}}}}, jpeg, "jpg", std::nullopt},
      // The extension follows the inline image's own signature.
      {"inline jpeg", {{"data", {{{"b64_json", detail::base64_encode(jpeg)}}}}}, jpeg, "jpg", std::nullopt},
      {"null lists", {{"images", nullptr}, {"data", {{{"url", a_url}}}}, {"seed", nullptr}}, png, "png", std::nullopt},
  };
  for (const Case& c : cases) {
    ai.script("POST", "/v1/images/generations", FakeReply::json(c.reply));
    auto image = generate_image(tag_image_endpoint(ai.url("/v1"), "m", "k"), default_image_request());
    // Scripts for one path queue up, so the next case's POST reply would otherwise come after this
    // one's. Clearing also drops the two file scripts, which therefore have to be set again.
    ai.clear_scripts();
    ai.script("GET", "/files/a.png", image_file(png));
    ai.script("GET", "/files/b", image_file(jpeg, "image/jpeg"));
    ASSERT_TRUE(image) << c.name << ": " << image.error().text();
    EXPECT_EQ(image->bytes, c.bytes) << c.name;
    EXPECT_EQ(image->extension, c.extension) << c.name;
    EXPECT_EQ(image->seed, c.seed) << c.name;
  }
  // Downloads carry no key.
  for (const auto& r : ai.requests()) {
    // Requests are not cleared between cases, so this covers the downloads of all of them. The
    // link may point to a host other than the provider, which must not receive the key.
    if (r.method == "GET") {
      EXPECT_FALSE(r.header("Authorization")) << r.path;
    }
  }
}

TEST(OpenAiImages, ReplyFailures) {
  FakeAiServer ai;
  // Returns the failure text. An unexpected success records a failure and gives an empty string,
  // so the caller's comparison fails too instead of reading an error that is not there.
  const auto run = [&](FakeReply reply) {
    ai.clear_scripts();
    ai.script("POST", "/v1/images/generations", std::move(reply));
    auto image = generate_image(tag_image_endpoint(ai.url("/v1"), "seedream-x", "k"), default_image_request());
    EXPECT_FALSE(image);
    return image ? std::string() : image.error().text();
  };
  const std::string long_body(400, 'z');
  struct Case {
    FakeReply reply;
    std::string expected;
  };
  // Status and body decide the message together. A 404, or "not found" in any case in the body of
  // a 500, gives the same model advice. A 400 splits by its body into balance, content review and
  // a general refusal, and a 401 gets the balance text just when the body speaks of it. Other
  // statuses quote the body, cut after 300 characters with an ellipsis. An empty list and an entry
  // with an empty url are different failures.
  const Case cases[] = {
      {FakeReply::text("whatever", "text/plain", 404),
       "出图失败：模型「seedream-x」不存在或未开通。请到 设置 → 生图 把模型改成你在服务商控制台已开通的模型 ID"
       "（火山方舟 Seedream 带日期后缀，需与控制台「开通模型」一致）。原始响应 HTTP 404: whatever"},
      {FakeReply::text("The model Not Found", "text/plain", 500),
       "出图失败：模型「seedream-x」不存在或未开通。请到 设置 → 生图 把模型改成你在服务商控制台已开通的模型 ID"
       "（火山方舟 Seedream 带日期后缀，需与控制台「开通模型」一致）。原始响应 HTTP 500: The model Not Found"},
      {FakeReply::text("QUOTA exceeded", "text/plain", 400),
       "出图失败（HTTP 400）：供应商余额不足，请充值后重试。原始响应：QUOTA exceeded"},
      {FakeReply::text("内容违规", "text/plain", 400),
       "出图失败（HTTP 400）：该出图请求被供应商拒绝（通常是内容安全审核：提示词/参考图含露肤、暴力、政治等敏感元素）。"
       "建议：① 调整提示词与参考图重试；② 或改用其他生图供应商（如火山方舟）。原始响应：内容违规"},
      {FakeReply::text("bad size", "text/plain", 400),
       "出图失败（HTTP 400）：出图被供应商拒绝（参数或内容不被接受）。建议调整提示词/尺寸或换供应商重试。原始响应：bad size"},
      {FakeReply::text("denied", "text/plain", 401), "出图 HTTP 401: denied"},
      {FakeReply::text("余额不足", "text/plain", 401),
       "出图失败（HTTP 401）：供应商余额不足或无权调用该模型，请充值 / 确认该 Key 已开通此生图模型。原始响应：余额不足"},
      {FakeReply::text("no", "text/plain", 403),
       "出图失败（HTTP 403）：无权调用该生图模型（Key 未开通或越权），请在供应商后台确认权限。原始响应：no"},
      {FakeReply::text("big", "text/plain", 413), "出图失败（HTTP 413）：请求体过大（参考图过大），请压缩参考图后重试。原始响应：big"},
      {FakeReply::text("slow", "text/plain", 429), "出图失败（HTTP 429）：供应商限流，请稍后重试。原始响应：slow"},
      {FakeReply::text(long_body, "text/plain", 502), "出图 HTTP 502: " + std::string(300, 'z') + "…"},
      {FakeReply::json({{"data", json::array()}}),
       "出图失败：供应商返回成功但未给出图片（通常是内容安全审核拦截，或额度异常）。建议：① 调整提示词 / "
       "参考图，避开露肤、暴力、政治等敏感元素重试；② 或改用其他生图供应商（如火山方舟）"},
      {FakeReply::json({{"data", {{{"url", ""}}}}}), "出图响应缺少图片 URL"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.reply), c.expected);

  // A success status does not make the reply valid. These checks compare the fixed beginning and
  // leave the rest of the message unpinned.
  EXPECT_TRUE(run(FakeReply::html()).starts_with("解析出图响应失败: "));
  // A listed member of the wrong type spoils the reply.
  EXPECT_TRUE(run(FakeReply::json({{"data", {{{"url", 5}}}}})).starts_with("解析出图响应失败: "));
  // The seed is checked even though the image data is what matters here: a string in place of a
  // number rejects the whole reply.
  EXPECT_TRUE(run(FakeReply::json({{"seed", "1"}, {"data", {{{"b64_json", "x"}}}}})).starts_with("解析出图响应失败: "));
  // The percent sign is outside the base64 alphabet. The JSON is well formed, so the message has
  // to name the decoding, not the parsing.
  EXPECT_TRUE(run(FakeReply::json({{"data", {{{"b64_json", "%%%"}}}}})).starts_with("图片 base64 解码失败: "));
  EXPECT_EQ(run(FakeReply::json(b64_reply(png_like(10)))),
            "出图失败：供应商内联返回(b64_json)返回的内容只有 10 字节，不是有效图片（通常是错误页或占位内容）。请重试或更换生图供应商");

  // A service out of reach: said in Chinese with the way out; the address goes to the log.
  const int closed = scrivane::test::fake_ai::unused_loopback_port();
  // Collects log lines until the test ends. The address must appear there, as the message shown to
  // the user omits it.
  LogLines log;
  auto image = generate_image(tag_image_endpoint("http://127.0.0.1:" + std::to_string(closed) + "/v1", "m", "k"),
                              default_image_request());
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().text(), "出图请求失败: 连接失败：连不上服务（地址不可达或网络不通），请检查网络和服务地址后重试");
  const auto lines = log.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.starts_with("W tessel::client 请求 POST http://127.0.0.1:" + std::to_string(closed));
  })) << ::testing::PrintToString(lines);
}

TEST(CheckImageBytes, SignaturesAndSizes) {
  // The length 8 is passed explicitly because the size field contains zero bytes, at which a plain
  // C string would end. The form name then lands at offset 8, where WEBP is told apart from other
  // RIFF files.
  auto riff = [](std::string_view form) {
    std::string s("RIFF\x10\x00\x00\x00", 8);
    s += form;
    s.resize(2000, 'w');
    return s;
  };
  // Pads a signature to n bytes, or cuts it if it is longer.
  auto sized = [](std::string head, std::size_t n) {
    head.resize(n, 'x');
    return head;
  };
  // The result is an optional message: a value means refused, empty means accepted. The minimum is
  // 1024 bytes, so 1023 with a valid signature is refused and the 1024 byte samples below pass.
  EXPECT_EQ(check_image_bytes(png_like(1023), "L"),
            "出图失败：L返回的内容只有 1023 字节，不是有效图片（通常是错误页或占位内容）。请重试或更换生图供应商");
  EXPECT_EQ(check_image_bytes("", "L"),
            "出图失败：L返回了空内容（0 字节）。通常是供应商内容审核拦截、额度异常或中转站回源失败。建议：① "
            "调整提示词/参考图重试；② 或改用其他生图供应商");
  // GIF and BMP are accepted as well, although the refusal text names just three formats.
  for (const std::string& ok : {png_like(1024), jpeg_like(1024), sized("GIF89a", 1500), sized("BM", 1500), riff("WEBP")})
    EXPECT_FALSE(check_image_bytes(ok, "L")) << ok.substr(0, 4);
  // The excerpt is the first 120 bytes: 5 for RIFF and 0x10, 3 zero bytes, 4 for WAVE and 108 of
  // filler. The zero bytes are kept, so the expected text is built from sized strings.
  EXPECT_EQ(check_image_bytes(riff("WAVE"), "L").value_or(""),
            "出图失败：L返回的内容不是有效图片格式（非 PNG/JPEG/WEBP）。内容开头：" +
                std::string("RIFF\x10") + std::string(3, '\0') + "WAVE" + std::string(108, 'w'));
  const std::string page = sized("<html>错误页", 1300);
  const std::string shown = check_image_bytes(page, "L").value_or("");
  // The excerpt is measured in bytes, not characters: 6 for the tag, 9 for three Chinese
  // characters of 3 bytes each and 105 of filler make 120.
  EXPECT_TRUE(shown.ends_with("内容开头：<html>错误页" + std::string(105, 'x'))) << shown;

  EXPECT_EQ(image_extension_by_signature(jpeg_like(10)), "jpg");
  EXPECT_EQ(image_extension_by_signature(riff("WEBP")), "webp");
  EXPECT_EQ(image_extension_by_signature(png_like(10)), "png");
  // png is also the fallback: a GIF signature passes the check above but gets no extension of its
  // own.
  EXPECT_EQ(image_extension_by_signature(sized("GIF89a", 10)), "png");
}

TEST(DownloadImage, ExtensionRetriesAndGuards) {
  FakeAiServer ai;
  const std::string png = png_like(1200);
  struct Case {
    std::string path_and_query;
    std::optional<std::string> content_type;
    std::string extension;
  };
  // The body is PNG throughout, so the extension comes from elsewhere. The path's suffix comes
  // first, without regard to case or to the query: photo.JPEG?sig=1.png gives jpg even with type
  // image/png. Without a suffix the content type decides, and types such as image/gif end up as
  // png. Inline images differ, as their signature decides.
  const Case cases[] = {
      {"/r/photo.JPEG?sig=1.png", "image/png", "jpg"},
      {"/r/a.webp", "image/png", "webp"},
      {"/r/a.jpg", std::nullopt, "jpg"},
      {"/r/plain", "image/webp", "webp"},
      {"/r/plain", "image/jpeg", "jpg"},
      {"/r/plain", "image/gif", "png"},
      {"/r/plainpng", "application/octet-stream", "png"},
  };
  ManualClock clock;
  auto http = build_image_client();
  ASSERT_TRUE(http);
  for (const Case& c : cases) {
    ai.clear_scripts();
    FakeReply reply = image_file(png, c.content_type.value_or(""));
    // Scripts are keyed by path alone. Without a question mark find returns npos, and substr then
    // keeps the whole string.
    ai.script("GET", c.path_and_query.substr(0, c.path_and_query.find('?')), reply);
    auto got = download_image(*http, ai.url(c.path_and_query), "下载出图结果", clock);
    ASSERT_TRUE(got) << c.path_and_query << ": " << got.error().text();
    EXPECT_EQ(got->extension, c.extension) << c.path_and_query << " " << c.content_type.value_or("-");
    EXPECT_EQ(got->bytes, png);
  }
  // A first attempt that succeeds must not pause. The clock is shared with the block below, which
  // relies on this to find exactly one sleep.
  EXPECT_TRUE(clock.sleeps().empty());

  // A server error, then the image: one warning, one 1 s pause.
  {
    LogLines log;
    ai.clear_scripts();
    ai.clear_requests();
    // Served in turn: the first attempt gets the 500, the retry the image.
    ai.script("GET", "/r/flaky.png", FakeReply::text("oops", "text/plain", 500));
    ai.script("GET", "/r/flaky.png", image_file(png));
    auto got = download_image(*http, ai.url("/r/flaky.png"), "下载出图结果", clock);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(ai.requests().size(), 2u);
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{1000ms}));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "W tessel::media::image 下载出图结果下载失败，重试第 1 次（图已生成，重试不重复计费）"}));
  }
  // Both attempts fail: the last failure is the answer.
  ai.clear_scripts();
  // One script is enough for both attempts, since the last reply repeats. The message gives the
  // status but not the body.
  ai.script("GET", "/r/gone.png", FakeReply::text("x", "text/plain", 410));
  auto gone = download_image(*http, ai.url("/r/gone.png"), "下载文生图结果", clock);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), "下载文生图结果 HTTP 410");
  // A reply with status 200 can still fail, here on its 4 bytes. Such a result counts as a failed
  // attempt and is retried, as the DashScope test confirms by counting two requests.
  ai.script("GET", "/r/tiny.png", image_file("tiny"));
  auto tiny = download_image(*http, ai.url("/r/tiny.png"), "下载出图结果", clock);
  ASSERT_FALSE(tiny);
  EXPECT_EQ(tiny.error().text(),
            "出图失败：结果图下载返回的内容只有 4 字节，不是有效图片（通常是错误页或占位内容）。请重试或更换生图供应商");

  // Only web addresses are fetched, and never more than the cap.
  ai.clear_requests();
  // These are refused from the address alone, so the request count stays at zero.
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/a.png", "data:image/png;base64,AAAA"}) {
    auto refused = download_image(*http, url, "下载出图结果", clock);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text().starts_with("下载出图结果失败: 只能下载 http/https 地址")) << url;
  }
  EXPECT_EQ(ai.request_count(), 0u);
  // One byte over the limit of 64 MiB; the oversized image is refused instead of being returned
  // cut short.
  ai.script("GET", "/r/huge.png", image_file(png_like(kMaxImageDownloadBytes + 1)));
  auto huge = download_image(*http, ai.url("/r/huge.png"), "下载出图结果", clock);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().text(), "读取出图字节失败: 图片超过 64 MiB 上限");
  // The same limit crossed during the transfer: the first chunk stays 10 bytes below it and the 20
  // bytes of the second take it 10 over.
  ai.script("GET", "/r/streamed.png", FakeReply::stream({png_like(kMaxImageDownloadBytes - 10), std::string(20, 'x')}, "image/png"));
  auto streamed = download_image(*http, ai.url("/r/streamed.png"), "下载出图结果", clock);
  ASSERT_FALSE(streamed);
  EXPECT_EQ(streamed.error().text(), "读取出图字节失败: 图片超过 64 MiB 上限");
}

TEST(DashScopeImages, PollsUntilSucceededAndDownloads) {
  FakeAiServer ai;
  const std::string png = png_like(4096);
  ai.script("POST", "/dashscope/api/v1/services/aigc/text2image/image-synthesis",
            FakeReply::json({{"output", {{"task_id", "t-1"}, {"task_status", "PENDING"}}}}));
  ai.script("GET", "/dashscope/api/v1/tasks/t-1", FakeReply::json({{"output", {{"task_status", "PENDING"}}}}));
  ai.script("GET", "/dashscope/api/v1/tasks/t-1", FakeReply::json({{"output", {{"task_status", "PENDING"}}}}));
  // The first result has an empty url and is skipped, so the image comes from the second. The
  // link's query is no part of the scripted path.
  ai.script("GET", "/dashscope/api/v1/tasks/t-1",
            FakeReply::json({{"output",
                              {{"task_status", "SUCCEEDED"},
                               {"results", {{{"url", ""}}, {{"url", ai.url("/oss/cover.png?Expires=1")}}}}}}}));
  ai.script("GET", "/oss/cover.png", image_file(png));

  ImageRequest request = default_image_request();
  request.prompt = "长夜";
  request.negative_prompt = "水印";
  request.size = "720X1280";
  request.seed = 9;
  ManualClock clock;
  auto image = generate_image(tag_image_endpoint(ai.url("/dashscope/api/v1/"), "wanx-v1", "sk-dash"), request, clock);
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->bytes, png);
  EXPECT_EQ(image->extension, "png");
  // No reply in this flow contains a seed, so the value returned is the one requested.
  EXPECT_EQ(image->seed, 9);
  // Three polls with two pauses: the first poll follows the submission at once, and no pause
  // follows the final state.
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{3000ms, 3000ms}));

  const auto submit = ai.requests("/dashscope/api/v1/services/aigc/text2image/image-synthesis");
  ASSERT_EQ(submit.size(), 1u);
  EXPECT_EQ(submit[0].header("X-DashScope-Async"), "enable");
  EXPECT_EQ(submit[0].header("Authorization"), "Bearer sk-dash");
  // This protocol writes the size with an asterisk, so 720X1280 becomes 720*1280; the OpenAI style
  // sends it unchanged. The prompts go under input and the rest under parameters.
  EXPECT_EQ(submit[0].json(), (json{{"model", "wanx-v1"},
                                    {"input", {{"prompt", "长夜"}, {"negative_prompt", "水印"}}},
                                    {"parameters", {{"size", "720*1280"}, {"n", 1}, {"seed", 9}}}}));
  const auto polls = ai.requests("/dashscope/api/v1/tasks/t-1");
  ASSERT_EQ(polls.size(), 3u);
  EXPECT_EQ(polls[0].header("Authorization"), "Bearer sk-dash");
  // The poll carries the key, the download of the finished file does not.
  EXPECT_FALSE(ai.requests("/oss/cover.png")[0].header("Authorization"));

  // The same flow with a result that is too short to be an image.
  ai.clear_scripts();
  // The creation reply has no task_status here; the task id is all that is needed to start
  // polling.
  ai.script("POST", "/dashscope/api/v1/services/aigc/text2image/image-synthesis", FakeReply::json({{"output", {{"task_id", "t-2"}}}}));
  ai.script("GET", "/dashscope/api/v1/tasks/t-2",
            FakeReply::json({{"output", {{"task_status", "SUCCEEDED"}, {"results", {{{"url", ai.url("/oss/small")}}}}}}}));
  ai.script("GET", "/oss/small", image_file(png_like(1023)));
  auto small = generate_image(tag_image_endpoint(ai.url("/dashscope/api/v1"), "wanx-v1", "k"), default_image_request(), clock);
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().text(),
            "出图失败：结果图下载返回的内容只有 1023 字节，不是有效图片（通常是错误页或占位内容）。请重试或更换生图供应商");
  EXPECT_EQ(ai.requests("/oss/small").size(), 2u);  // the download is retried once
}

TEST(DashScopeImages, TaskFailures) {
  FakeAiServer ai;
  const std::string submit_path = "/dashscope/api/v1/services/aigc/text2image/image-synthesis";
  // poll stays empty where the submission already fails; polls is the number of status requests
  // expected, so those cases must show 0.
  struct Case {
    const char* name;
    FakeReply submit;
    std::optional<FakeReply> poll;
    std::string expected;
    std::size_t polls;
  };
  const json created = {{"output", {{"task_id", "t"}}}};
  // FAILED and CANCELED both end the task, with the provider's message if there is one. A 503
  // while polling is not retried, unlike a failed download. A missing and an empty task id are
  // treated alike.
  const Case cases[] = {
      {"failed without message", FakeReply::json(created), FakeReply::json({{"output", {{"task_status", "FAILED"}}}}),
       "文生图任务失败: 未知原因", 1},
      {"canceled with message", FakeReply::json(created),
       FakeReply::json({{"output", {{"task_status", "CANCELED"}, {"message", "用户取消"}}}}), "文生图任务失败: 用户取消", 1},
      {"succeeded without url", FakeReply::json(created),
       FakeReply::json({{"output", {{"task_status", "SUCCEEDED"}, {"results", {{{"url", ""}}}}}}}),
       "文生图成功但未返回图片 URL", 1},
      {"poll server error ends at once", FakeReply::json(created), FakeReply::text("busy", "text/plain", 503),
       "文生图查询 HTTP 503: busy", 1},
      {"poll not json", FakeReply::json(created), FakeReply::html(), "解析文生图任务状态失败: ", 1},
      {"no task id, with message", FakeReply::json({{"message", "Arrearage"}}), std::nullopt,
       "文生图任务创建未返回 task_id: Arrearage", 0},
      {"empty task id", FakeReply::json({{"output", {{"task_id", ""}}}}), std::nullopt, "文生图任务创建未返回 task_id", 0},
      {"submit refused", FakeReply::text("InvalidApiKey", "text/plain", 401), std::nullopt,
       "文生图提交 HTTP 401: InvalidApiKey", 0},
      {"submit not json", FakeReply::text("ok"), std::nullopt, "解析文生图任务创建响应失败: ", 0},
  };
  for (const Case& c : cases) {
    ai.clear_scripts();
    ai.clear_requests();
    ai.script("POST", submit_path, c.submit);
    if (c.poll) ai.script("GET", "/dashscope/api/v1/tasks/t", *c.poll);
    // A new clock for each case, so the check for no sleeps covers this case alone: each of these
    // ends no later than its first poll, before any pause.
    ManualClock clock;
    auto image = generate_image(tag_image_endpoint(ai.url("/dashscope/api/v1"), "m", "k"), default_image_request(), clock);
    ASSERT_FALSE(image) << c.name;
    // Compared by prefix because the parse failures have further text after the colon.
    EXPECT_TRUE(image.error().text().starts_with(c.expected)) << c.name << ": " << image.error().text();
    EXPECT_EQ(ai.requests("/dashscope/api/v1/tasks/t").size(), c.polls) << c.name;
    EXPECT_TRUE(clock.sleeps().empty()) << c.name;
  }

  // Waiting states (and replies without a state) go on for 100 polls.
  ai.clear_scripts();
  ai.clear_requests();
  ai.script("POST", submit_path, FakeReply::json(created));
  // Polls one and two get replies with no task_status, the second with no output at all. Both
  // count as still waiting. The RUNNING reply then repeats for the other 98 polls.
  ai.script("GET", "/dashscope/api/v1/tasks/t", FakeReply::json({{"output", {{"task_id", "t"}}}}));
  ai.script("GET", "/dashscope/api/v1/tasks/t", FakeReply::json({{"request_id", "r"}}));
  ai.script("GET", "/dashscope/api/v1/tasks/t", FakeReply::json({{"output", {{"task_status", "RUNNING"}}}}));
  ManualClock clock;
  auto image = generate_image(tag_image_endpoint(ai.url("/dashscope/api/v1"), "m", "k"), default_image_request(), clock);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().text(), "文生图任务超时（>300s 未完成）");
  EXPECT_EQ(ai.requests("/dashscope/api/v1/tasks/t").size(), 100u);
  // Pauses fall between polls, so there is one fewer than polls. At 3 s each that is 297 s on the
  // clock, which fits the 300 s of the message.
  EXPECT_EQ(clock.sleeps().size(), 99u);
}

// A tripped cancel flag drops a request that a silent service holds, in
// either protocol, long before the service would answer.
TEST(ImageCancel, DropsTheTransferOfASilentService) {
  FakeAiServer ai;
  const std::string dash = "/dashscope/api/v1";
  // The head is held back for 120 s, far beyond each wait in this test, so an early return can
  // come just from the flag.
  ai.script("POST", "/v1/images/generations", FakeReply::json(b64_reply(png_like(2048))).with_head_delay(120s));
  ai.script("POST", dash + "/services/aigc/text2image/image-synthesis",
            FakeReply::json({{"output", {{"task_id", "t"}}}}));
  ai.script("GET", dash + "/tasks/t", FakeReply::json({{"output", {{"task_status", "RUNNING"}}}}).with_head_delay(120s));
  for (const std::string& path : {std::string("/v1"), dash}) {
    SCOPED_TRACE(path);
    ai.clear_requests();
    ImageRequest request = default_image_request();
    request.prompt = "p";
    // Atomic because this thread sets it while the worker reads it; the shared pointer lets the
    // request and the test own it together.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    request.cancel = flag;
    ManualClock clock;
    // The async policy is required: a deferred task would not start until get(), and the wait for
    // the request below would run out. All captured references outlive the task, since running is
    // declared after them and its destructor waits.
    auto running = std::async(std::launch::async, [&] {
      return generate_image(tag_image_endpoint(ai.url(path), "m", "k"), request, clock);
    });
    // For DashScope the creation is answered and the status poll is the request that hangs, hence
    // two; the OpenAI style hangs on its single POST.
    const std::size_t held = path == dash ? 2 : 1;
    // Waits up to 2000 × 5 ms = 10 s for the request to reach the server. Setting the flag earlier
    // could stop the call before any transfer began and test something else.
    for (int i = 0; i < 2000 && ai.request_count() < held; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(ai.request_count(), held);
    const auto stopped_at = std::chrono::steady_clock::now();
    flag->store(true);
    ASSERT_EQ(running.wait_for(20s), std::future_status::ready) << "the request still waits for the service";
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 5s);
    // A cancelled call ends as an error, not as an image.
    EXPECT_FALSE(running.get());
  }
}

TEST(ProviderKey, NotSentToAnotherHostAfterRedirect) {
  FakeAiServer provider, elsewhere;
  const std::string png = png_like(2048);
  elsewhere.script("POST", "/v1/images/generations", FakeReply::json(b64_reply(png)));
  // Status 307 makes the client repeat the POST with its body, whereas many clients turn a 302
  // into a GET, for which the second server has no script. The target differs in port, and is
  // written as localhost.
  provider.script("POST", "/v1/images/generations",
                  FakeReply::redirect("http://localhost:" + std::to_string(elsewhere.port()) + "/v1/images/generations",
                                      307));
  auto image = generate_image(tag_image_endpoint(provider.url("/v1"), "m", "sk-secret"), default_image_request());
  ASSERT_TRUE(image) << image.error().text();
  ASSERT_EQ(provider.requests().size(), 1u);
  EXPECT_EQ(provider.requests()[0].header("Authorization"), "Bearer sk-secret");
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  // The image still arrives, so the redirect was followed and just the Authorization header was
  // dropped.
  EXPECT_FALSE(elsewhere.requests()[0].header("Authorization"));
}

// ---- compaction of first-frame data URLs ----

std::string data_url(const std::string& bytes, std::string_view type = "image/png") {
  return "data:" + std::string(type) + ";base64," + detail::base64_encode(bytes);
}

// Checks that the result is a JPEG data URL and returns its width and height. Any failure gives
// {0, 0}, which matches no expected size. The bytes output is set after a successful decode and is
// otherwise left as it was, so a reused variable may hold an older value.
std::pair<int, int> compacted_jpeg_size(const std::string& out, std::size_t* bytes = nullptr) {
  const std::string prefix = "data:image/jpeg;base64,";
  EXPECT_TRUE(out.starts_with(prefix)) << out.substr(0, 40);
  auto jpeg = detail::base64_decode(std::string_view(out).substr(prefix.size()));
  EXPECT_TRUE(jpeg);
  if (!jpeg) return {0, 0};
  if (bytes) *bytes = jpeg->size();
  return test::jpeg_size(*jpeg).value_or(std::pair{0, 0});
}

TEST(CompactImageDataUrl, UnchangedUnlessLargeAndDecodable) {
  // Has a PNG signature but no picture behind it, so it passes a look at the first bytes and fails
  // in the decoder.
  const std::string big_garbage = data_url(png_like(400000));
  // 358400 bytes is 350 × 1024, counted on the decoded bytes, not on the longer base64 text. The
  // limit is inclusive: exactly this size stays as it is.
  const std::string exact = data_url(std::string(358400, 'a'));
  const std::string cases[] = {
      "https://example.com/a.png",
      "data:image/png,plain-text-payload",
      "data:image/png;base64,%%%not-base64%%%",
      exact,  // at the limit: not looked at
      big_garbage,  // large, but no image inside
      data_url(std::string(400000, 'G').replace(0, 4, "GIF8")),  // not one of the three formats
  };
  // Failure is not reported: whatever cannot be compacted comes back as the same text, so callers
  // always have a usable string.
  for (const std::string& text : cases) EXPECT_EQ(compact_image_data_url(text), text) << text.substr(0, 40);
}

TEST(CompactImageDataUrl, ShrinksIntoAJpeg) {
  // A smooth picture just over the limit fits at the first bound.
  const std::string smooth = test::real_png(400, 300, [](int x, int y) {
    // One ramp runs along x in the top byte and one along y in the middle byte. At x = 200, y =
    // 150 both are 127, giving 0x7F7F40.
    return static_cast<std::uint32_t>(((x * 255 / 400) << 16) | ((y * 255 / 300) << 8) | 0x40);
  });
  // Below the limit the input would come back untouched and the test would prove nothing. The raw
  // pixels take 400 × 300 × 3 = 360000 bytes, so this holds as long as real_png hardly compresses.
  ASSERT_GT(smooth.size(), 358400u);
  std::size_t size = 0;
  // The longer side is brought to 1280: a factor of 3.2 turns 400 × 300 into 1280 × 960. The
  // spaces in front of the data URL are accepted.
  EXPECT_EQ(compacted_jpeg_size(compact_image_data_url("  " + data_url(smooth)), &size), (std::pair{1280, 960}))
      << "smaller images are scaled up to the bound";
  // The output has its own ceiling of 400 × 1024 bytes, higher than the size at which compaction
  // starts.
  EXPECT_LE(size, 409600u);

  // Noise is too large at 1280 and 1024 pixels and first fits at 768.
  std::mt19937 rng(7);
  // The generator has a fixed seed, and mt19937 gives the same sequence everywhere, so the picture
  // and the bound at which it fits stay the same from run to run. The mask keeps 24 bits of
  // colour.
  const std::string noise = test::real_png(1200, 1200, [&](int, int) { return static_cast<std::uint32_t>(rng() & 0xFFFFFF); });
  EXPECT_EQ(compacted_jpeg_size(compact_image_data_url(data_url(noise)), &size), (std::pair{768, 768}));
  EXPECT_LE(size, 409600u);

  // A tall picture keeps its aspect ratio; sides are rounded.
  const std::string tall = test::real_png(301, 700, [](int x, int y) { return static_cast<std::uint32_t>((x + y) & 0xFF); });
  ASSERT_GT(tall.size(), 358400u);
  // The height is the longer side here: 301 × 1280 / 700 = 550.4, rounded to 550.
  EXPECT_EQ(compacted_jpeg_size(compact_image_data_url(data_url(tall))), (std::pair{550, 1280}));
}

}  // namespace
}  // namespace tessel
