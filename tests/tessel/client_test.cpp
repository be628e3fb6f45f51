/*
 * Runs HttpClient against scripted servers and checks both what it returns and how its failures
 * are worded. A request is built, passed to send(), and the reply is read whole with text() or
 * bytes() or piece by piece with next_chunk(). A failure before the reply head comes out of
 * send(), a later one out of the read. Each HttpError has two renderings: a text for the user
 * chosen by kind, and a detail with address and causes that goes to the log. HTTP error statuses
 * are ordinary replies, not HttpErrors.
 */
#include "tessel/client.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_ai.h"
#include "tessel/media/log.h"
#include "tessel/stream.h"

namespace tessel {
namespace {

using namespace std::chrono_literals;
using scrivane::test::FakeAiServer;
using scrivane::test::FakeReply;
namespace fake_ai = scrivane::test::fake_ai;

// Uses a non-fatal check because gtest's ASSERT macros cannot be used in a function that returns a
// value. On failure it hands back a default client so the calling test can run on with the failure
// recorded.
HttpClient client_with(HttpLimits limits) {
  auto built = HttpClient::build(limits);
  EXPECT_TRUE(built) << (built ? "" : built.error().message());
  return built ? *built : HttpClient();
}

// The writer reads what happened and what to do; the address and the causes
// are the log's.
TEST(DescribeHttpFailure, ChineseTextForTheWriterAndTheDetailForTheLog) {
  // Builder and Other share the general network text; the six kinds before them each have their
  // own.
  const std::pair<HttpErrorKind, const char*> texts[] = {
      {HttpErrorKind::Timeout, "超时：服务迟迟没有回应，请稍后重试；一直超时请检查网络"},
      {HttpErrorKind::Connect, "连接失败：连不上服务（地址不可达或网络不通），请检查网络和服务地址后重试"},
      {HttpErrorKind::Request, "请求发送失败：服务没有回应就断开了连接，请稍后重试；反复出现请检查服务地址是否填对"},
      {HttpErrorKind::Redirect, "重定向过多：服务地址一再跳转，请检查服务地址是否填对"},
      {HttpErrorKind::Body, "请求/响应体错误：传输中途断开，内容不完整，请稍后重试"},
      {HttpErrorKind::Decode, "响应解码失败：服务返回的内容无法读取（不是正常的接口回复），请确认服务地址和端口指向的是正确的接口"},
      {HttpErrorKind::Builder, "网络错误：请检查网络和服务地址后重试"},
      {HttpErrorKind::Other, "网络错误：请检查网络和服务地址后重试"},
  };
  std::vector<std::string> logged;
  // The sink holds a reference to logged, so the previous sink has to go back before that vector
  // dies. The loop in between uses EXPECT, so a mismatch cannot return early and skip the restore.
  // Filtering by target keeps other components' lines out of the count.
  auto previous = set_log_sink([&](LogLevel, std::string_view target, std::string_view text) {
    if (target == "tessel::client") logged.emplace_back(text);
  });
  for (const auto& [kind, text] : texts)
    EXPECT_EQ(describe_http_failure(HttpError(kind, "请求 POST http://h/v1/images/generations 失败", {"Empty reply from server"})), text);
  set_log_sink(std::move(previous));
  // describe_http_failure logs by itself, one line per call, so eight calls give eight lines.
  ASSERT_EQ(logged.size(), std::size(texts));
  EXPECT_EQ(logged[0], "请求 POST http://h/v1/images/generations 失败 —— 底层原因: Empty reply from server");

  // Repeats in a row are listed once; a repeat further apart stays.
  EXPECT_EQ(transport_failure_detail(HttpError(HttpErrorKind::Connect, "e", {"a", "a", "b", "a"})), "e —— 底层原因: a → b → a");
  // At most eight causes are walked.
  EXPECT_EQ(transport_failure_detail(HttpError(HttpErrorKind::Other, "e", {"1", "2", "3", "4", "5", "6", "7", "8", "9"})),
            "e —— 底层原因: 1 → 2 → 3 → 4 → 5 → 6 → 7 → 8");
  // With no causes the separator is left out as well.
  EXPECT_EQ(transport_failure_detail(HttpError(HttpErrorKind::Other, "e")), "e");
}

TEST(HttpClientSetup, LimitsAndSlots) {
  // The limits differ in kind, not just in length: listing and task calls cap the whole exchange
  // with total, while image and chat calls cap the silence with read_idle, so a long transfer may
  // go on as long as bytes keep coming.
  EXPECT_EQ(listing_limits().connect, 10s);
  EXPECT_EQ(listing_limits().total, 20s);
  EXPECT_FALSE(listing_limits().read_idle);
  EXPECT_EQ(image_limits().read_idle, 360s);
  EXPECT_FALSE(image_limits().total);
  EXPECT_EQ(task_limits().total, 240s);
  EXPECT_EQ(chat_limits().read_idle, 240s);
  EXPECT_EQ(chat_limits().connect, 15s);

  auto task = build_task_client();
  ASSERT_TRUE(task);
  EXPECT_EQ(task->limits().total, 240s);
  EXPECT_TRUE(http_client_or_error(task));
  // A slot holds either a client or the reason it could not be built. The accessor puts the advice
  // about proxy settings in front of that reason, so a build failure surfaces when the client is
  // needed.
  EXPECT_EQ(http_client_or_error(HttpClientSlot(std::unexpected("网络错误: boom"))).error(),
            "HTTP 客户端初始化失败（请检查代理设置）: 网络错误: boom");
  EXPECT_EQ(build_chat_client().limits().read_idle, 240s);
  EXPECT_TRUE(listing_client());
  // Repeated calls return the same object, so the listing client is shared and not rebuilt per
  // call.
  EXPECT_EQ(&listing_client(), &listing_client());
}

TEST(HttpClientExchange, ClosedPortIsAConnectionFailure) {
  const int port = fake_ai::unused_loopback_port();
  auto r = HttpClient().send(HttpRequest::get("http://127.0.0.1:" + std::to_string(port) + "/v1/models"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_connect());
  EXPECT_TRUE(describe_http_failure(r.error()).starts_with("连接失败：")) << describe_http_failure(r.error());
  const std::string detail = transport_failure_detail(r.error());
  // The detail names the method and address, which the user's text above leaves out.
  EXPECT_TRUE(detail.starts_with("请求 GET http://127.0.0.1:")) << detail;
  EXPECT_NE(detail.find(" —— 底层原因: "), std::string::npos) << detail;
}

TEST(HttpClientExchange, SendsRequestsAndReadsReplies) {
  FakeAiServer ai;
  // This script form computes the reply from the received request, so the body makes a round trip.
  // Status 201 shows that is_success() accepts more than 200.
  ai.script("POST", "/v1/echo", [](const scrivane::test::FakeRequest& req) {
    return FakeReply::json({{"got", req.json()}}, 201).with_header("X-Trace", "t1");
  });
  auto request = HttpRequest::post_json(ai.url("/v1/echo"), R"({"q":"问"})");
  request.bearer("sk-1");
  auto r = HttpClient().send(request);
  ASSERT_TRUE(r) << describe_http_failure(r.error());
  EXPECT_EQ(r->status(), 201);
  EXPECT_TRUE(r->is_success());
  // Header lookup ignores case: the server sent X-Trace.
  EXPECT_EQ(r->header("x-trace"), "t1");
  EXPECT_EQ(r->header("content-type"), "application/json");
  EXPECT_EQ(r->url(), ai.url("/v1/echo"));
  EXPECT_EQ(nlohmann::json::parse(*r->text())["got"]["q"], "问");

  auto seen = ai.requests("/v1/echo");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer sk-1");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  // With an Expect: 100-continue header a client holds back the body until the server answers,
  // which can stall against servers that do not; it must not be sent.
  EXPECT_FALSE(seen[0].header("expect"));

  // Error statuses are replies like any other; ill-formed UTF-8 is replaced.
  ai.script("GET", "/bad", FakeReply::text("a\xFF" "b", "text/plain", 401));
  auto bad = HttpClient().send(HttpRequest::get(ai.url("/bad?x=1")));
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status(), 401);
  // The byte FF can never occur in UTF-8 and becomes U+FFFD, encoded EF BF BD. The literal is
  // split before the b because b is a hex digit and would be read as part of the escape.
  EXPECT_EQ(*bad->text(), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(ai.requests("/bad")[0].query, "x=1");
}

TEST(HttpClientExchange, RefusesHeadersThatWouldSplit) {
  FakeAiServer ai;
  auto request = HttpRequest::get(ai.url("/v1/models"));
  // A line break inside a header value would start a second header on the wire. The request is
  // refused while it is being built, and the zero count shows that nothing reached the server.
  request.bearer("sk-1\r\nX-Injected: yes");
  auto r = HttpClient().send(request);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), HttpErrorKind::Builder);
  EXPECT_EQ(ai.request_count(), 0u);
}

TEST(HttpClientExchange, StreamsChunksAsTheyArrive) {
  FakeAiServer ai;
  ai.script("POST", "/v1/chat/completions",
            FakeReply::sse(fake_ai::openai_text_stream({"第一", "段", "文字"})).with_chunk_delay(20ms));
  auto r = HttpClient().send(HttpRequest::post_json(ai.url("/v1/chat/completions"), "{}"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->header("Content-Type"), "text/event-stream");
  // The flag picks the wire format: true for the OpenAI stream, false for the Anthropic one used
  // further down.
  ChatStreamDecoder decoder = new_sse_decoder(true);
  std::string text;
  int chunks = 0;
  while (true) {
    // next_chunk() has three outcomes: an error, an empty optional at the regular end of the
    // stream, or bytes. The error has to be tested first, since the optional exists just in the
    // success case.
    auto chunk = r->next_chunk();
    ASSERT_TRUE(chunk) << describe_http_failure(chunk.error());
    if (!*chunk) break;
    ++chunks;
    for (const auto& item : feed_sse_bytes(decoder, **chunk))
      if (auto* t = std::get_if<TextDelta>(&item)) text += t->text;
  }
  // A lower bound, because the transport may cut the stream into more pieces. A client that
  // buffered the whole reply would deliver it in one and fail.
  EXPECT_GE(chunks, 3);
  EXPECT_EQ(text, "第一段文字");
  EXPECT_EQ(finish_chat_stream(std::move(decoder)).outcome.kind, StreamOutcomeKind::Complete);

  // The Anthropic stream with its ping decodes to the same text.
  ai.script("POST", "/v1/messages", FakeReply::sse(fake_ai::anthropic_text_stream({"第一", "段"})));
  auto a = HttpClient().send(HttpRequest::post_json(ai.url("/v1/messages"), "{}"));
  ASSERT_TRUE(a);
  ChatStreamDecoder anthropic = new_sse_decoder(false);
  // Here the decoder gets the complete body in one call; the result must not depend on how the
  // bytes were cut up.
  auto items = feed_sse_bytes(anthropic, *a->bytes());
  auto summary = finish_chat_stream(std::move(anthropic));
  EXPECT_EQ(summary.outcome.kind, StreamOutcomeKind::Complete);
  EXPECT_EQ(summary.content.at(0).text, "第一段");
  EXPECT_EQ(summary.usage.output, 34u);
}

TEST(HttpClientExchange, TimeLimits) {
  FakeAiServer ai;
  // The server waits 3 s and the limits are 200 and 300 ms, so the 2 s bound in quick separates a
  // limit that fired from a reply that simply arrived.
  ai.script("GET", "/slow-chunks", FakeReply::sse({"data: 1\n\n", "data: 2\n\n"}).with_chunk_delay(3s));
  ai.script("GET", "/slow-head", FakeReply::json_text("{}").with_head_delay(3s));
  // Each limit must end the wait long before the server would answer.
  auto quick = [](auto&& op) {
    const auto started = std::chrono::steady_clock::now();
    op();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  };

  // The fields are connect, total and read_idle, in that order; here just the idle limit is set.
  HttpClient idle = client_with({std::nullopt, std::nullopt, 200ms});
  // An ASSERT inside the lambda returns from the lambda alone, so quick still checks the time and
  // the later cases still run.
  quick([&] {
    auto r = idle.send(HttpRequest::get(ai.url("/slow-chunks")));
    // The head arrives at once; the first chunk does not.
    ASSERT_TRUE(r) << describe_http_failure(r.error());
    auto chunk = r->next_chunk();
    ASSERT_FALSE(chunk);
    EXPECT_TRUE(chunk.error().is_timeout());
    EXPECT_TRUE(describe_http_failure(chunk.error()).starts_with("超时：")) << describe_http_failure(chunk.error());
    EXPECT_TRUE(transport_failure_detail(chunk.error()).starts_with("读取 ")) << transport_failure_detail(chunk.error());
  });
  quick([&] {
    // The idle limit also covers the wait for the reply head, so this time send() itself fails.
    auto head = idle.send(HttpRequest::get(ai.url("/slow-head")));
    ASSERT_FALSE(head);
    EXPECT_TRUE(head.error().is_timeout());
  });
  HttpClient total = client_with({1s, 300ms, std::nullopt});
  quick([&] {
    auto whole = total.send(HttpRequest::get(ai.url("/slow-head")));
    ASSERT_FALSE(whole);
    EXPECT_TRUE(whole.error().is_timeout());
  });
}

TEST(HttpClientExchange, CutStreamIsABodyError) {
  FakeAiServer ai;
  ai.script("GET", "/cut", FakeReply::sse({"data: {\"a\":1}\n\n"}).cut_off());
  auto r = HttpClient().send(HttpRequest::get(ai.url("/cut")));
  ASSERT_TRUE(r);
  std::string got;
  std::optional<HttpError> failure;
  while (true) {
    auto chunk = r->next_chunk();
    if (!chunk) {
      // The error is copied out because chunk ends with this pass of the loop.
      failure = chunk.error();
      break;
    }
    if (!*chunk) break;
    got += **chunk;
  }
  // Bytes that arrived before the cut are still delivered, and the failure follows them. A caller
  // must not take the end of the data for a complete reply without looking at the error.
  EXPECT_EQ(got, "data: {\"a\":1}\n\n");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), HttpErrorKind::Body);
  EXPECT_TRUE(describe_http_failure(*failure).starts_with("请求/响应体错误："));
}

TEST(HttpClientExchange, RedirectsStayOnHttp) {
  FakeAiServer ai;
  ai.script("GET", "/old", FakeReply::redirect("/new"));
  ai.script("GET", "/new", FakeReply::json_text(R"({"ok":true})"));
  ai.script("GET", "/file", FakeReply::redirect("file:///etc/passwd"));
  ai.script("GET", "/loop", FakeReply::redirect("/loop"));

  auto moved = HttpClient().send(HttpRequest::get(ai.url("/old")));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status(), 200);
  // url() reports the address that finally answered, not the one requested.
  EXPECT_EQ(moved->url(), ai.url("/new"));
  EXPECT_EQ(*moved->text(), R"({"ok":true})");

  auto file = HttpClient().send(HttpRequest::get(ai.url("/file")));
  ASSERT_FALSE(file);
  // A scheme other than HTTP gives Redirect when a server points to it, but Builder when the
  // caller asks for it directly, as in the ftp case below.
  EXPECT_EQ(file.error().kind(), HttpErrorKind::Redirect);

  auto loop = HttpClient().send(HttpRequest::get(ai.url("/loop")));
  ASSERT_FALSE(loop);
  EXPECT_TRUE(describe_http_failure(loop.error()).starts_with("重定向过多：")) << describe_http_failure(loop.error());
  EXPECT_EQ(ai.requests("/loop").size(), 11u);  // the first request and ten redirects

  auto ftp = HttpClient().send(HttpRequest::get("ftp://127.0.0.1/x"));
  ASSERT_FALSE(ftp);
  EXPECT_EQ(ftp.error().kind(), HttpErrorKind::Builder);
}

// One connection on a loopback port answered with bytes that are no HTTP.
class GarbageServer {
 public:
  // addr is zeroed, so port 0 lets the system pick a free port and getsockname reads back which.
  // Listening starts before the thread does, so a client may connect as soon as the constructor
  // returns, even if accept has not run yet.
  GarbageServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 1);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      // The request is read before answering, because closing a socket with unread data can reset
      // the connection and lose the reply.
      char buf[4096];
      (void)!read(c, buf, sizeof buf);
      const char garbage[] = "\x17\x03garbage, not a status line\r\n\r\nmore";
      (void)!write(c, garbage, sizeof garbage - 1);
      close(c);
    });
  }
  // The order matters. On Linux, shutdown makes a still blocked accept return an error, so the
  // thread ends even if no client ever came; closing the descriptor before the join would pull it
  // away from a thread that may still use it.
  ~GarbageServer() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/chat/completions"; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(HttpClientExchange, AReplyThatIsNoHttpIsNamedAsSuch) {
  GarbageServer garbage;
  auto r = client_with(listing_limits()).send(HttpRequest::post_json(garbage.url(), "{}"));
  ASSERT_FALSE(r);
  // The connection worked and bytes came back, so this must be told apart from the Connect and
  // Request kinds, which would send the user looking at the network instead of the address.
  EXPECT_EQ(r.error().kind(), HttpErrorKind::Decode) << transport_failure_detail(r.error());
  EXPECT_TRUE(transport_failure_text(r.error()).starts_with("响应解码失败：")) << transport_failure_text(r.error());
}

TEST(ManualClock, RecordsSleepsAndMovesOnlyWhenTold) {
  ManualClock clock;
  const auto t0 = clock.now();
  // sleep_for returns at once, moves the clock and records the pause; advance moves it without a
  // record. Hence 250 + 50 = 300 ms on the clock but one entry in sleeps().
  clock.sleep_for(250ms);
  clock.advance(50ms);
  EXPECT_EQ(clock.now() - t0, 300ms);
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{250ms}));
}

}  // namespace
}  // namespace tessel
