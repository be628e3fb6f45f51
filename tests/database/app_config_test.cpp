/*
 * Checks settings stored through a SharedDb on a freshly migrated database file. Deleting a key
 * only marks its row, so the tests look from two sides: the config functions show what callers
 * see, and `row` reads the stored columns, marked rows included. Every test gets its own directory
 * and database, so keys do not carry over.
 */
#include <gtest/gtest.h>

#include "database/app_config.h"
#include "database/schema.h"
#include "services/ai/schema_fixes.h"
#include "support/temp_dir.h"

namespace scrivane::db {
namespace {

class AppConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::open(dir_.file("app.db"));
    ASSERT_TRUE(c);
    ASSERT_TRUE(migrate_schema(*c, ai::schema_data_fixes()));
    db_ = std::make_unique<SharedDb>(std::move(*c));
  }
  // Joins the columns as value|created|updated|deleted. The coalesce is needed because `||` with a
  // NULL gives NULL for the whole text; a trailing `-` therefore means the row is live. A missing
  // row and a failed query both give "none".
  std::string row(const std::string& key) {
    auto conn = *db_->lock();
    auto r = conn->query_opt<std::string>(
        "SELECT value || '|' || created_at || '|' || updated_at || '|' || coalesce(deleted_at, '-') "
        "FROM app_config WHERE key = ?1",
        [](Statement& s) { return s.read_text(0); }, key);
    return r && *r ? **r : "none";
  }
  test::TempDir dir_;
  std::unique_ptr<SharedDb> db_;
};

TEST_F(AppConfigTest, DeletedKeyIsRevivedByAWriteKeepingItsFirstCreation) {
  ASSERT_TRUE(set_app_config(*db_, "k", "v1"));
  {
    // Both stamps are set to an old date so that a kept stamp and a rewritten one differ without
    // waiting for the clock. The guard ends with this block, before the calls below use the same
    // SharedDb.
    auto conn = *db_->lock();
    ASSERT_TRUE(conn->exec("UPDATE app_config SET created_at = '2020-01-01 00:00:00', "
                           "updated_at = '2020-01-01 00:00:00' WHERE key = 'k'"));
  }
  ASSERT_TRUE(delete_app_config(*db_, "k"));
  EXPECT_EQ(*read_app_config_value(*db_, "k"), std::nullopt);
  std::string deleted = row("k");
  // Deleting leaves the value and both stamps alone and fills only the last column.
  EXPECT_TRUE(deleted.starts_with("v1|2020-01-01 00:00:00|2020-01-01 00:00:00|")) << deleted;
  EXPECT_FALSE(deleted.ends_with("|-"));

  ASSERT_TRUE(set_app_config(*db_, "k", "v2"));
  std::string revived = row("k");
  EXPECT_TRUE(revived.starts_with("v2|2020-01-01 00:00:00|")) << revived;
  EXPECT_TRUE(revived.ends_with("|-"));
  EXPECT_EQ(revived.find("|2020-01-01 00:00:00|-"), std::string::npos);  // newer updated_at
  EXPECT_EQ(*read_app_config_value(*db_, "k"), "v2");
}

TEST_F(AppConfigTest, DeletingAMissingOrDeletedKeyIsNotFound) {
  // "never" has no row at all, while "gone" has one already marked deleted. Both must give the
  // same error.
  for (const char* key : {"never", "gone"}) {
    if (std::string(key) == "gone") {
      ASSERT_TRUE(set_app_config(*db_, key, "x"));
      ASSERT_TRUE(delete_app_config(*db_, key));
    }
    auto r = delete_app_config(*db_, key);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), std::string("未找到: 配置项 '") + key + "' 不存在");
  }
}

TEST_F(AppConfigTest, ListHoldsLiveKeysInByteOrderAndEmptyValuesAreKept) {
  ASSERT_TRUE(set_app_config(*db_, "b", ""));
  ASSERT_TRUE(set_app_config(*db_, "Z", "upper"));
  ASSERT_TRUE(set_app_config(*db_, "gone", "x"));
  ASSERT_TRUE(delete_app_config(*db_, "gone"));
  auto list = *list_app_config(*db_);
  std::vector<std::string> keys;
  for (auto& c : list) keys.push_back(c.key);
  // Byte order puts `Z` (0x5A) before `b` (0x62); ignoring case would put it last. The other three
  // keys come from the migration.
  EXPECT_EQ(keys, (std::vector<std::string>{"Z", "b", "language", "sidebar_collapsed", "theme"}));
  EXPECT_EQ(*read_app_config_value(*db_, "b"), "");
}

}  // namespace
}  // namespace scrivane::db
