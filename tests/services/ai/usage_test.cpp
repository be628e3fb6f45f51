/*
 * Checks AI usage accounting from its pure helpers up to its commands. The first tests call the
 * date, price and filter functions directly and need no database. The fixture tests run on a
 * started application: rows reach ai_usage through record_ai_usage or plain SQL and are read back
 * through last_row or get_usage_summary. The price comes from app_config at the time a call is
 * recorded, so whether a row gets a cost depends on what was set before it.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/ai/usage.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"

namespace scrivane::ai {
namespace {

using nlohmann::json;

// Absent or blank text means no bound and is not an error; other accepted text comes back trimmed.
// The leap day passes for 2024 and is refused for 2023, so the calendar is checked as well as the
// shape.
TEST(UsageDateFilter, DatesAndTimesInTheirTwoFormsOnly) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> accepted[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"  \t", std::nullopt},
      {" 2024-05-01 ", "2024-05-01"},
      {"2024-05-01 08:30:00", "2024-05-01 08:30:00"},
      {"2024-02-29", "2024-02-29"},
  };
  for (const auto& [value, want] : accepted) {
    auto r = validate_date_or_datetime_text("开始时间", value);
    ASSERT_TRUE(r) << value.value_or("(none)");
    EXPECT_EQ(*r, want);
  }
  // The refused forms are missing zero padding, a T separator, days that do not exist, missing
  // seconds, hour 24, slashes, and a sign in place of a digit. The last has the right length and
  // dashes, so a check of those alone would let it through.
  for (const char* bad : {"2024-5-1", "2024-05-01T08:30:00", "2024-02-30", "2023-02-29", "2024-05-01 08:30",
                          "2024-05-01 24:00:00", "2024/05/01", "+024-05-01"}) {
    auto r = validate_date_or_datetime_text("结束时间", std::string(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().display(),
              fmt::format("参数无效: 结束时间「{}」格式不对，应为 YYYY-MM-DD 或 YYYY-MM-DD HH:MM:SS", bad));
  }
}

// Accepted prices come back in one spelling: trimmed, without leading zeros or trailing decimal
// zeros, so 0.0020 becomes 0.002. The limits are tried from both sides: ten decimals pass and
// eleven fail, 1000 passes and 1000.5 fails.
TEST(UsagePrice, NormalisedOrRefused) {
  struct Case {
    const char* input;
    const char* canonical;  // nullptr: refused with `error`
    const char* error;
  } cases[] = {
      {"0.0020", "0.002", nullptr},
      {" 007 ", "7", nullptr},
      {"0.000", "0", nullptr},
      {"1.000", "1", nullptr},
      {"1000", "1000", nullptr},
      {"0.0000000001", "0.0000000001", nullptr},
      {"5.", nullptr, "单价「5.」格式不对：请填非负数字，如 0.002（单位：元 / 千估算 token）"},
      {".5", nullptr, "单价「.5」格式不对：请填非负数字，如 0.002（单位：元 / 千估算 token）"},
      {"-1", nullptr, "单价「-1」格式不对：请填非负数字，如 0.002（单位：元 / 千估算 token）"},
      {"1e3", nullptr, "单价「1e3」格式不对：请填非负数字，如 0.002（单位：元 / 千估算 token）"},
      {"1,000", nullptr, "单价「1,000」格式不对：请填非负数字，如 0.002（单位：元 / 千估算 token）"},
      {"1.2.3", nullptr, "单价「1.2.3」格式不对：请填非负数字，如 0.002（单位：元 / 千估算 token）"},
      {"0.00000000001", nullptr, "单价最多 10 位小数"},
      {"1000.5", nullptr, "单价过大（上限 1000 元 / 千估算 token）"},
  };
  for (const auto& c : cases) {
    auto r = normalize_usage_price(c.input);
    if (c.canonical) {
      ASSERT_TRUE(r) << c.input << ": " << r.error().display();
      EXPECT_EQ(*r, c.canonical) << c.input;
    } else {
      ASSERT_FALSE(r) << c.input;
      EXPECT_EQ(r.error(), AppError::invalid_input(c.error)) << c.input;
    }
  }
}

// Conditions are joined in a fixed order, and the parameters must follow that order because the ?
// placeholders are bound by position.
TEST(UsageFilter, ClauseAndParameters) {
  ai::UsageQuery q;
  EXPECT_EQ(usage_filter_sql(q).where, "");
  q.project_id = 3;
  q.from = "2024-05-01";
  q.to = "2024-05-31";
  q.kind = "fact_check";
  // A bare end date is widened to 23:59:59. Compared as text, 2024-05-31 08:00:00 sorts after
  // 2024-05-31, so without this the last day's calls would drop out.
  auto f = usage_filter_sql(q);
  EXPECT_EQ(f.where, "WHERE u.project_id = ? AND u.created_at >= ? AND u.created_at <= ? AND u.kind = ?");
  EXPECT_EQ(f.params, (std::vector<UsageParam>{std::int64_t{3}, std::string("2024-05-01"),
                                               std::string("2024-05-31 23:59:59"), std::string("fact_check")}));
  q.to = "2024-05-31 12:00:00";
  EXPECT_EQ(std::get<std::string>(usage_filter_sql(q).params[2]), "2024-05-31 12:00:00");
}

class UsageTest : public test::AppTest {
 protected:
  std::int64_t provider = 0;
  void SetUp() override {
    // The base set-up has to come first, since creating the provider is itself a command to the
    // started application. No price is set here.
    AppTest::SetUp();
    provider = ok("create_provider", R"({"input":{"name":"DeepSeek","endpoint":"e","model":"m"}})").get<std::int64_t>();
  }
  // The connection is a local, so it is given back on return, before the test goes on to code that
  // locks the database itself.
  template <class... A>
  void exec(const std::string& sql, const A&... args) {
    auto conn = state().db.lock();
    ASSERT_TRUE(conn);
    ASSERT_TRUE((*conn)->execute(sql, args...));
  }
  struct Row {
    std::int64_t units;
    std::optional<double> cost;
    std::string status, note;
  };
  // The highest id is the newest row. The first value() unwraps the query's Result and the second
  // the optional row, so an empty table throws and fails the test.
  Row last_row() {
    auto conn = state().db.lock().value();
    return conn
        ->query_opt<Row>("SELECT units, est_cost, status, note FROM ai_usage ORDER BY id DESC LIMIT 1",
                         [](const db::Statement& r) -> Result<Row> {
                           return Row{TRY(r.read_i64(0)), TRY(r.read_opt_real(1)), TRY(r.read_text(2)),
                                      TRY(r.read_text(3))};
                         })
        .value()
        .value();
  }
  // The query is JSON text pasted in unquoted: callers pass an object, or leave null for no
  // filter.
  json summary(const std::string& query = "null") {
    return json::parse(ok("get_usage_summary", fmt::format(R"({{"query":{}}})", query)).dump());
  }
};

TEST_F(UsageTest, RecordingAttemptsWithAndWithoutPrices) {
  const std::vector<ai::ChatMessage> sent = {{"system", "你好"}, {"user", "abcde"}};  // 2 + ceil(1.25)
  UsageContext ctx{std::nullopt, std::nullopt, "extract_points", provider};

  record_ai_usage(state().db, ctx, sent, std::string("好的"), "估算；首次请求第 1 次发送");
  auto ok_row = last_row();
  // 4 for the messages plus 2 for the two characters of the reply.
  EXPECT_EQ(ok_row.units, 6);
  EXPECT_EQ(ok_row.cost, std::nullopt);
  EXPECT_EQ(ok_row.status, "ok");
  EXPECT_EQ(ok_row.note, "估算；首次请求第 1 次发送");

  ok("set_usage_price", fmt::format(R"({{"providerId":{},"price":"0.0020"}})", provider));
  EXPECT_EQ(ok("get_usage_price", fmt::format(R"({{"providerId":{}}})", provider)), "0.002");
  // A failed call is still recorded and priced. With no reply to count, its 4 units at 0.002 per
  // thousand cost 0.000008.
  record_ai_usage(state().db, ctx, sent,
                  Result<std::string>(std::unexpected(
                      AppError::provider(429, ProviderErrorKind::RateLimited, "供应商限流（HTTP 429）: slow"))),
                  "估算；首次请求第 2 次发送");
  auto failed = last_row();
  EXPECT_EQ(failed.units, 4);  // the messages only
  ASSERT_TRUE(failed.cost);
  EXPECT_DOUBLE_EQ(*failed.cost, 4 / 1000.0 * 0.002);
  EXPECT_EQ(failed.status, "error");
  EXPECT_EQ(failed.note, "估算；首次请求第 2 次发送；失败：PROVIDER_RATE_LIMITED 429");

  // A cancellation carries no provider code or HTTP status, so the note ends in OTHER alone.
  record_ai_usage(state().db, ctx, sent, Result<std::string>(std::unexpected(AppError::cancelled())), "n");
  EXPECT_EQ(last_row().note, "n；失败：OTHER");

  // A price written by other means that does not parse: kept as found,
  // logged and left out of the cost.
  exec("UPDATE app_config SET value = ' 1,5 ' WHERE key = ?1", usage_price_key(provider));
  EXPECT_EQ(ok("get_usage_price", fmt::format(R"({{"providerId":{}}})", provider)), "1,5");
  test::LogCapture log{std::string(kUsageLogTarget)};
  record_ai_usage(state().db, ctx, sent, std::string("x"), "n");
  EXPECT_EQ(last_row().cost, std::nullopt);
  EXPECT_TRUE(log.contains(fmt::format("供应商 {} 的单价配置无法解析，按未设单价记账", provider)));

  // Clearing and refusing.
  ok("set_usage_price", fmt::format(R"({{"providerId":{},"price":"  "}})", provider));
  EXPECT_TRUE(ok("get_usage_price", fmt::format(R"({{"providerId":{}}})", provider)).is_null());
  EXPECT_EQ(err("set_usage_price", R"({"providerId":999,"price":"1"})")["message"], "未找到: 供应商 '999' 不存在");
  EXPECT_EQ(err("set_usage_price", fmt::format(R"({{"providerId":{},"price":"abc"}})", provider))["code"],
            "INVALID_INPUT");
}

TEST_F(UsageTest, SummaryBucketsAndTheWholeLastDay) {
  // Comparing the dumped text pins the member order too, and shows that an empty table gives a
  // null cost, not 0.
  EXPECT_EQ(ok("get_usage_summary").dump(),
            R"({"estimated":true,"total":{"id":null,"name":null,"requests":0,"failed_requests":0,"units":0,"est_cost":null,"unpriced_requests":0},"by_provider":[],"by_project":[]})");

  auto live = ok("create_project", R"({"input":{"title":"在写"}})").get<std::int64_t>();
  auto gone = ok("create_project", R"({"input":{"title":"已删"}})").get<std::int64_t>();
  ok("delete_project", fmt::format(R"({{"id":{}}})", gone));
  const char* insert =
      "INSERT INTO ai_usage (project_id, provider_id, kind, units, est_cost, status, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
  // Three rows set up the edges: a priced call late on the last day of May, a failed one without a
  // work, and one at the first second of June whose work is deleted and whose provider id has no
  // row.
  exec(insert, live, provider, "fact_check", 100, 0.5, "ok", "2024-05-31 23:30:00");
  exec(insert, std::optional<std::int64_t>(), provider, "fact_check", 10, std::optional<double>(), "error",
       "2024-05-31 08:00:00");
  exec(insert, gone, std::int64_t{777}, "extract_points", 1, std::optional<double>(), "ok", "2024-06-01 00:00:00");

  auto all = summary();
  EXPECT_EQ(all["total"]["requests"], 3);
  EXPECT_EQ(all["total"]["failed_requests"], 1);
  EXPECT_EQ(all["total"]["units"], 111);
  EXPECT_EQ(all["total"]["est_cost"], 0.5);
  // The failed call counts here as well, since it has no cost either. The 0.5 above is thus the
  // sum of the priced rows alone.
  EXPECT_EQ(all["total"]["unpriced_requests"], 2);
  ASSERT_EQ(all["by_provider"].size(), 2u);
  EXPECT_EQ(all["by_provider"][0]["name"], "DeepSeek");
  EXPECT_EQ(all["by_provider"][1]["id"], 777);
  EXPECT_TRUE(all["by_provider"][1]["name"].is_null());  // the provider row is gone
  EXPECT_TRUE(all["by_provider"][1]["est_cost"].is_null());
  // The group without a work is last although its 10 units exceed the deleted work's 1.
  ASSERT_EQ(all["by_project"].size(), 3u);
  EXPECT_EQ(all["by_project"][0]["name"], "在写");
  EXPECT_EQ(all["by_project"][1]["id"], gone);
  EXPECT_TRUE(all["by_project"][1]["name"].is_null());  // soft-deleted work
  EXPECT_TRUE(all["by_project"][2]["id"].is_null());    // calls without a work come last

  // A bare `to` date counts that whole day, and not the next one.
  auto may = summary(R"({"from":"2024-05-31","to":" 2024-05-31 "})");
  EXPECT_EQ(may["total"]["requests"], 2);
  // The end time cuts between 08:00 and 23:30, leaving the failed call.
  EXPECT_EQ(summary(R"({"to":"2024-05-31 12:00:00"})")["total"]["requests"], 1);
  // The kind is trimmed before it is compared, and a blank start sets no lower bound.
  EXPECT_EQ(summary(R"({"kind":" extract_points ","from":"  "})")["total"]["requests"], 1);

  EXPECT_EQ(err("get_usage_summary", R"({"query":{"from":"2024-5-1"}})")["message"],
            "参数无效: 开始时间「2024-5-1」格式不对，应为 YYYY-MM-DD 或 YYYY-MM-DD HH:MM:SS");
  EXPECT_EQ(err("get_usage_summary", R"({"query":{"to":"2024-02-30"}})")["message"],
            "参数无效: 结束时间「2024-02-30」格式不对，应为 YYYY-MM-DD 或 YYYY-MM-DD HH:MM:SS");
}

}  // namespace
}  // namespace scrivane::ai
