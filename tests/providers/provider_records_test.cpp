// Provider rows through the commands: insert rules, active/default, keys at
// rest (never in clear, exact layout), decryption failures, no key in logs.
#include <gtest/gtest.h>

#include "core/state.h"
#include "database/statement.h"
#include "services/providers/provider_keys.h"
#include "services/providers/provider_store.h"
#include "shared/base64.h"
#include "support/headless_app.h"
#include "support/log_capture.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::testing;
using Json = nlohmann::ordered_json;

// Creates a row through the command and hands back its id for later calls. The expectation is
// non-fatal and prints the reply, so after a refused insert the number conversion still runs and
// throws, because an error object is not an integer.
std::int64_t create(const TestApp& app, Json input) {
  auto reply = app.invoke("create_provider", {{"input", std::move(input)}});
  EXPECT_TRUE(reply.is_ok()) << reply.value.dump();
  return reply.value.get<std::int64_t>();
}

// Returns the reply value without checking for success. If the command fails, the value is the
// error object, so a lookup such as ["name"] yields null and the comparison in the test fails.
Json get(const TestApp& app, std::int64_t id) { return app.invoke("get_provider", {{"id", id}}).value; }

// Reads the column straight from the database, since the commands expose just has_key or the
// decrypted key. The row is optional and so is the text in it. value_or flattens the two, so a
// missing row and a NULL column both come back as nullopt.
std::optional<std::string> stored_key_text(const TestApp& app, std::int64_t id) {
  return app.state()
      .db.with_lock([&](database::Connection& c) -> Result<std::optional<std::string>> {
        QN_TRY(auto s, c.prepare("SELECT api_key_enc FROM api_provider WHERE id = ?1"));
        QN_CHECK(s.bind(1, id));
        QN_TRY(auto row, database::first_row(s, [](const database::Row& r) { return r.optional_text(0); }));
        return row.value_or(std::nullopt);
      })
      .value();
}

// Plants arbitrary text in the key column, bypassing encryption, so that damaged values can be
// tested. ASSERT_TRUE needs a void function and leaves just this helper on failure; the calling
// test carries on.
void store_key_text(const TestApp& app, std::int64_t id, const std::string& text) {
  ASSERT_TRUE(app.state().db.with_lock([&](database::Connection& c) -> Status {
    QN_TRY(auto s, c.prepare("UPDATE api_provider SET api_key_enc = ?2 WHERE id = ?1"));
    // Values bind by parameter number, not by their place in the SQL: id goes to ?1 and text to
    // ?2, although ?2 is written first.
    QN_CHECK(s.bind_all(id, text));
    return s.run();
  }));
}

TEST(ProviderRecords, InsertRulesAndActiveDefault) {
  TestApp app;
  // All three fields are blank, yet the error names just the name. Empty endpoint and model are
  // accepted on insert, as the key test below shows.
  auto blank = app.invoke("create_provider", {{"input", {{"name", "   "}, {"endpoint", ""}, {"model", ""}}}});
  EXPECT_EQ(blank.value.dump(), R"({"code":"INVALID_INPUT","message":"参数无效: 供应商名称不能为空"})");

  auto first = create(app, {{"name", " 甲 "}, {"endpoint", "https://a"}, {"model", "m"}});
  // Inserting with enabled set does not switch off the active row of the same kind, so two chat
  // rows are enabled at once until set_active_provider runs.
  auto second = create(app, {{"name", "乙"}, {"endpoint", "https://b"}, {"model", "m"}, {"enabled", true}});
  auto image = create(app, {{"name", "图"}, {"endpoint", "https://c"}, {"model", "m"}, {"kind", "image"},
                            {"is_default", true}, {"extra", R"({"size":"1k"})"}});
  EXPECT_EQ(get(app, first)["name"], " 甲 ");          // stored untrimmed
  EXPECT_EQ(get(app, first)["enabled"], true);         // first of its kind becomes active
  EXPECT_EQ(get(app, second)["enabled"], true);        // kept next to the first
  EXPECT_EQ(get(app, image)["enabled"], true);
  EXPECT_EQ(get(app, image)["extra"], R"({"size":"1k"})");

  // A new default is scoped to its kind: this row becomes the chat default while the image row
  // keeps its own flag.
  auto third = create(app, {{"name", "丙"}, {"endpoint", "https://d"}, {"model", "m"}, {"is_default", true}});
  EXPECT_EQ(get(app, image)["is_default"], true);  // other kinds untouched
  EXPECT_EQ(get(app, third)["is_default"], true);
  // Moving the default to the first row must clear it on the third, which leaves one default among
  // the chat rows.
  ASSERT_TRUE(app.invoke("set_default_provider", {{"id", first}}).is_ok());
  EXPECT_EQ(get(app, third)["is_default"], false);
  // Unlike an insert, activation is exclusive: both chat rows enabled earlier are switched off.
  ASSERT_TRUE(app.invoke("set_active_provider", {{"id", third}}).is_ok());
  EXPECT_EQ(get(app, first)["enabled"], false);
  EXPECT_EQ(get(app, second)["enabled"], false);
  EXPECT_EQ(app.invoke("set_active_provider", {{"id", 999}}).value["message"], "未找到: 供应商 '999' 不存在");

  // The defaults are now first and image. The image row was created after second but is listed
  // ahead of it, because the default flag outranks the id.
  auto list = app.invoke("list_providers").value;
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["id"], first);  // defaults first, in id order
  EXPECT_EQ(list[1]["id"], image);
  EXPECT_EQ(list[2]["id"], second);
  // The ordered JSON type keeps insertion order, so this pins both the field names and their
  // sequence. The key itself has no field here, just has_key.
  std::vector<std::string> keys;
  for (const auto& item : list[0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "endpoint", "model", "kind", "enabled", "is_default",
                                            "has_key", "extra", "created_at", "updated_at"}));
}

TEST(ProviderRecords, UpdateAndDelete) {
  TestApp app;
  auto id = create(app, {{"name", "甲"}, {"endpoint", "https://a"}, {"model", "m"}, {"api_key", "k1"},
                         {"extra", R"({"protocol":"anthropic"})"}});
  // The input leaves out extra and carries an api_key. The checks below show that the first keeps
  // its stored value and the second has no effect; changing a key takes set_provider_key.
  ASSERT_TRUE(app.invoke("update_provider", {{"id", id},
                                             {"input", {{"name", "乙"}, {"endpoint", "https://b"}, {"model", "n"},
                                                        {"api_key", "ignored"}, {"is_default", true}}}})
                  .is_ok());
  auto row = get(app, id);
  EXPECT_EQ(row["name"], "乙");
  EXPECT_EQ(row["extra"], R"({"protocol":"anthropic"})");  // absent extra keeps the stored one
  EXPECT_EQ(row["is_default"], true);
  EXPECT_EQ(app.invoke("reveal_provider_key", {{"id", id}}).value, "k1");  // key untouched
  EXPECT_EQ(app.invoke("update_provider", {{"id", 77}, {"input", {{"name", "x"}, {"endpoint", ""}, {"model", ""}}}})
                .value["code"],
            "NOT_FOUND");
  // Leaving endpoint out is an argument error, a different reply kind from a command that ran and
  // failed. An empty string would count as present.
  auto missing_field = app.invoke("update_provider", {{"id", id}, {"input", {{"name", "x"}, {"model", ""}}}});
  EXPECT_EQ(missing_field.kind, CommandReplyKind::argument_error);
  // The second delete of the same id must fail, so deletion is not idempotent, and the message
  // quotes the id.
  ASSERT_TRUE(app.invoke("delete_provider", {{"id", id}}).is_ok());
  EXPECT_EQ(app.invoke("delete_provider", {{"id", id}}).value["message"],
            "未找到: 供应商 '" + std::to_string(id) + "' 不存在");
}

TEST(ProviderKeys, StoredEncryptedInTheExactLayout) {
  TestApp app;
  // Both captures are set up before the first command so that they cover the insert, where the key
  // arrives in clear, and everything after it.
  LogCapture provider_log("quarnelle_lib::services::ai::provider");
  LogCapture usage_log("quarnelle_lib::services::usage");
  const std::string key = "sk-very-secret-123";
  auto id = create(app, {{"name", "甲"}, {"endpoint", "https://a"}, {"model", "m"}, {"api_key", "  " + key + "  "}});
  auto stored = stored_key_text(app, id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->find(key), std::string::npos);
  auto bytes = base64_decode(*stored);
  ASSERT_TRUE(bytes);
  // The key has 18 characters, so the decoded text is 12 + 18 + 16 = 46 bytes. Storing the four
  // padding spaces as well would make it 50.
  EXPECT_EQ(bytes->size(), 12 + key.size() + 16);  // nonce ‖ ciphertext ‖ tag of the trimmed key
  KeyCipher::Nonce nonce{};
  std::copy(bytes->begin(), bytes->begin() + 12, nonce.begin());
  // The cipher takes ciphertext and tag as one span, here the 34 bytes after the nonce. Decrypting
  // by hand proves the layout independently of the reveal command.
  auto plain = app.state().cipher.decrypt(
      nonce, std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()) + 12, bytes->size() - 12));
  ASSERT_TRUE(plain);
  EXPECT_EQ(std::string(plain->begin(), plain->end()), key);
  EXPECT_EQ(get(app, id)["has_key"], true);
  EXPECT_EQ(get(app, id).dump().find(key), std::string::npos);
  EXPECT_EQ(app.invoke("list_providers").value.dump().find(key), std::string::npos);
  EXPECT_EQ(app.invoke("reveal_provider_key", {{"id", id}}).value, key);

  // The same key twice gives two different texts, both readable.
  auto again = encrypt_api_key(app.state().cipher, key);
  // A fresh nonce for each encryption makes the texts differ, so stored values cannot be compared
  // to find out whether two keys are equal.
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *stored);
  EXPECT_EQ(decrypt_api_key_text(app.state().cipher, *again).value(), key);

  // Blank keys remove the key.
  ASSERT_TRUE(app.invoke("set_provider_key", {{"id", id}, {"key", "   "}}).is_ok());
  EXPECT_FALSE(stored_key_text(app, id));
  EXPECT_EQ(get(app, id)["has_key"], false);
  // Revealing gives an empty string both for a row without a key and for an unknown id, whereas
  // setting a key on an unknown id is NOT_FOUND.
  EXPECT_EQ(app.invoke("reveal_provider_key", {{"id", id}}).value, "");
  EXPECT_EQ(app.invoke("reveal_provider_key", {{"id", 404}}).value, "");
  EXPECT_EQ(app.invoke("set_provider_key", {{"id", 404}, {"key", "x"}}).value["code"], "NOT_FOUND");
  auto spaces = create(app, {{"name", "乙"}, {"endpoint", ""}, {"model", ""}, {"api_key", "   "}});
  EXPECT_EQ(get(app, spaces)["has_key"], false);

  // The logs are searched last, after the inserts, reveals and key changes above have had their
  // chance to write to them.
  for (const auto& line : provider_log.messages()) EXPECT_EQ(line.find(key), std::string::npos);
  for (const auto& line : usage_log.messages()) EXPECT_EQ(line.find(key), std::string::npos);
}

// Each case stops at a later step of reading a key: base64, then length, then decryption, then
// UTF-8. The order of these steps decides which message a damaged value gets.
TEST(ProviderKeys, DecryptionFailures) {
  TestApp app;
  auto id = create(app, {{"name", "甲"}, {"endpoint", "https://a"}, {"model", "m"}});
  struct Case {
    std::string stored;
    std::string message_start;
  };
  // Seals bytes with the app's own cipher, so the value passes decryption and can fail just on its
  // content. The bytes FF FE can never occur in UTF-8.
  auto sealed_of = [&](std::string_view plain) {
    auto sealed = app.state().cipher.seal(std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
    return base64_encode(std::string(sealed->begin(), sealed->end()));
  };
  // The length check asks for at least the 12-byte nonce: 11 bytes are refused as too short, while
  // 12 pass it and fail in decryption, having no tag. The 40-byte value has room for both but does
  // not authenticate.
  const Case cases[] = {
      {"not base64!", "base64 解码失败: "},
      {"QUJD", "密文长度异常"},                               // 3 bytes
      {base64_encode(std::string(11, 'x')), "密文长度异常"},
      {base64_encode(std::string(12, 'x')), "解密失败: "},
      {base64_encode(std::string(40, 'x')), "解密失败: "},
      {sealed_of("\xff\xfe"), "明文非 UTF-8: "},
  };
  for (const auto& c : cases) {
    store_key_text(app, id, c.stored);
    auto revealed = app.invoke("reveal_provider_key", {{"id", id}});
    EXPECT_EQ(revealed.value["code"], "INTERNAL") << c.stored;
    // Just the start of the message is pinned; some of the expected prefixes end in a colon and
    // are followed by further detail.
    EXPECT_TRUE(revealed.value["message"].get<std::string>().starts_with(c.message_start)) << revealed.value.dump();
  }
}

TEST(ProviderPresets, CommandListsTheMergedCatalogue) {
  TestApp app;
  auto presets = app.invoke("list_provider_presets");
  ASSERT_TRUE(presets.is_ok());
  // The count and the first entry are fixed, so adding, removing or reordering presets means
  // updating these expectations too.
  EXPECT_EQ(presets.value.size(), 46u);
  EXPECT_EQ(presets.value[0]["baseUrl"], "https://api.anthropic.com/v1");
}

}  // namespace
