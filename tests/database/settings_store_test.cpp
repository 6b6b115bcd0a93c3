/*
 * Runs the app_config functions against a database that open_database sets up in a temporary
 * directory. The functions take the Database itself, while direct SQL goes through with_lock to
 * prepare or inspect rows that they do not expose. One test follows a single key through absent,
 * written, deleted and written again; the other separates failures that read as absent from a
 * poisoned lock, which is reported as an error.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "database/open_database.h"
#include "database/settings_store.h"
#include "query_text.h"
#include "support/temp_dir.h"

namespace quarnelle {
namespace {

using database::Connection;
using quarnelle::testing::TempDir;

class SettingsStore : public ::testing::Test {
 protected:
  // Opening happens here and not in a member initialiser so that a failure can stop the test with
  // its error text; db_ is optional because it stays empty until then.
  void SetUp() override {
    auto opened = database::open_database(dir_.path());
    ASSERT_TRUE(opened) << opened.error().text;
    db_.emplace(std::move(*opened));
  }
  // Joins value, creation time and deletion mark into one string, such as "blur|2020-01-01
  // 00:00:00|live". The coalesce is needed because in SQL joining with NULL gives NULL for the
  // whole string.
  std::string row_of(const std::string& key) {
    auto text = db_->with_lock([&](Connection& c) -> Result<std::string> {
      return database::test::single_value(
          c, "SELECT value || '|' || created_at || '|' || coalesce(deleted_at, 'live') FROM app_config "
             "WHERE key = '" + key + "'");
    });
    return text.value_or("<error>");
  }
  // Declared before db_ so that the database is destroyed first.
  TempDir dir_;
  std::optional<database::Database> db_;
};

TEST_F(SettingsStore, WritesReadsDeletesAndRevives) {
  auto absent = read_app_config(*db_, "film_fit_mode");
  ASSERT_TRUE(absent);
  EXPECT_EQ(*absent, std::nullopt);

  ASSERT_TRUE(upsert_app_config(*db_, "film_fit_mode", "Crop "));
  // The trailing space and the capital must survive: values are stored as given.
  EXPECT_EQ(*read_app_config(*db_, "film_fit_mode"), "Crop ");
  EXPECT_EQ(*read_app_config(*db_, "Film_fit_mode"), std::nullopt);  // keys differ by case

  // Keep a recognisable creation time to see that revival leaves it alone.
  ASSERT_TRUE(db_->with_lock([](Connection& c) {
    return c.exec_batch("UPDATE app_config SET created_at = '2020-01-01 00:00:00' WHERE key = 'film_fit_mode'");
  }));
  auto deleted = delete_app_config(*db_, "film_fit_mode");
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(*deleted);
  // Deleting again succeeds but yields false, so the flag tells whether there was a live setting
  // to delete.
  EXPECT_FALSE(*delete_app_config(*db_, "film_fit_mode"));
  EXPECT_EQ(*read_app_config(*db_, "film_fit_mode"), std::nullopt);

  ASSERT_TRUE(upsert_app_config(*db_, "film_fit_mode", "blur"));
  EXPECT_EQ(*read_app_config(*db_, "film_fit_mode"), "blur");
  // The old creation time shows that the upsert revived the deleted row and did not replace it
  // with a new one.
  EXPECT_EQ(row_of("film_fit_mode"), "blur|2020-01-01 00:00:00|live");

  ASSERT_TRUE(upsert_app_config(*db_, "default_style_prompt", ""));
  EXPECT_EQ(*read_app_config(*db_, "default_style_prompt"), "");  // empty is a stored value

  auto listed = list_app_config(*db_);
  ASSERT_TRUE(listed);
  // Entries are expected in key order, without the creation times. language, sidebar_collapsed and
  // theme were not written by this test.
  nlohmann::ordered_json written = *listed;
  EXPECT_EQ(written.dump(),
            R"([{"key":"default_style_prompt","value":""},{"key":"film_fit_mode","value":"blur"},)"
            R"({"key":"language","value":"zh-CN"},{"key":"sidebar_collapsed","value":"false"},)"
            R"({"key":"theme","value":"light"}])");
}

TEST_F(SettingsStore, ReadFailuresOtherThanTheLockReadAsAbsent) {
  // A value that is not text cannot be read as a setting: absent, not an error.
  ASSERT_TRUE(db_->with_lock([](Connection& c) {
    return c.exec_batch("INSERT INTO app_config (key, value) VALUES ('usage_price_7', X'3035')");
  }));
  auto odd = read_app_config(*db_, "usage_price_7");
  ASSERT_TRUE(odd);
  EXPECT_EQ(*odd, std::nullopt);


  // A holder that failed inside the lock poisons it for readers and writers.
  EXPECT_THROW(db_->with_lock([](Connection&) -> Status { throw std::runtime_error("holder failed"); }),
               std::runtime_error);
  // Both calls must fail before touching the table. The read of theme is the telling one: unlike
  // the blob above, it may not pass as absent.
  for (const auto& error : {read_app_config(*db_, "theme").error(), upsert_app_config(*db_, "a", "b").error()}) {
    EXPECT_EQ(error.kind, AppErrorKind::Custom);
    EXPECT_EQ(error.text, "poisoned lock: another task failed inside");
  }
}

}  // namespace
}  // namespace quarnelle
