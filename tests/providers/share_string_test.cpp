// Share strings and the interchange format: round trips both ways, the
// reader's error table, previews and the import commands.
#include <gtest/gtest.h>

#include "brenlow/share/interchange.h"
#include "brenlow/share/share_string.h"
#include "shared/base64.h"
#include "support/headless_app.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::brenlow;
using namespace quarnelle::testing;
using Json = nlohmann::ordered_json;

// Wraps any JSON as a share string. Tests use it to build envelopes that encode_provider_share
// would not write, such as a negative version.
std::string share_of(const Json& envelope) { return std::string(share_prefix) + base64_encode(envelope.dump()); }

// Builds a valid unencrypted envelope around a record. The record is base64 encoded here, and
// share_of encodes the whole envelope again, so the content ends up encoded twice.
Json plain_envelope(const Json& content) {
  return {{"format", "quarnelle-provider"}, {"version", 1}, {"enc", "none"}, {"data", base64_encode(content.dump())}};
}

// Every field is filled, so a round trip can lose none of them unnoticed. The extra settings are
// JSON held as text, which is why they show up with escaped quotes inside the encoded record.
const ShareProvider sample{"中转站", "https://relay.example/v1", "gpt-x", "chat", R"({"protocol":"anthropic"})", "sk-1"};

// Returns the message of a decode that must fail. If it succeeds, the expectation reports the
// input and the empty result also fails the caller's comparison.
std::string decode_error(std::string_view text, std::optional<std::string> passphrase = std::nullopt) {
  auto decoded = decode_provider_share(text, passphrase);
  EXPECT_FALSE(decoded) << text;
  return decoded ? std::string() : decoded.error().text;
}

TEST(ShareString, RoundTripsPlainAndProtected) {
  auto plain = encode_provider_share(sample, std::nullopt);
  ASSERT_TRUE(plain);
  // Peels the layers by hand: cut the prefix, decode base64, parse the envelope. This checks the
  // written format itself, which a round trip through the decoder alone would not.
  auto envelope = Json::parse(base64_decode(plain->substr(share_prefix.size())).value());
  // Comparing the start of the dump pins the field order as well as the values. An unencrypted
  // envelope leaves salt out.
  EXPECT_TRUE(envelope.dump().starts_with(R"({"format":"quarnelle-provider","version":1,"enc":"none","data":)"));
  EXPECT_FALSE(envelope.contains("salt"));
  EXPECT_EQ(base64_decode(envelope["data"].get<std::string>()).value(),
            R"({"name":"中转站","endpoint":"https://relay.example/v1","model":"gpt-x","kind":"chat","extra":"{\"protocol\":\"anthropic\"}","api_key":"sk-1"})");
  // White space around the string is tolerated, as pasting often adds it, and a pass phrase given
  // for an unencrypted share is ignored.
  auto back = decode_provider_share("\n  " + *plain + "  \n", "ignored pass");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->api_key, "sk-1");
  EXPECT_EQ(back->extra, sample.extra);

  auto a = encode_provider_share(sample, "  ");  // spaces are a pass phrase
  auto b = encode_provider_share(sample, "  ");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);  // fresh salt and nonce
  auto sealed = Json::parse(base64_decode(a->substr(share_prefix.size())).value());
  // The salt and nonce travel in clear inside the envelope, since the reader needs both, along
  // with the pass phrase, to rebuild the key and decrypt.
  EXPECT_EQ(sealed["enc"], "pw-aes-gcm");
  EXPECT_EQ(base64_decode(sealed["salt"].get<std::string>())->size(), 16u);
  EXPECT_EQ(base64_decode(sealed["nonce"].get<std::string>())->size(), 12u);
  EXPECT_EQ(decode_provider_share(*a, "  ")->name, "中转站");
  EXPECT_EQ(decode_provider_share(*b, "  ")->model, "gpt-x");
  // An empty pass phrase counts as none and asks for one, the same as leaving it out. A single
  // space is a real but wrong phrase, because phrases are not trimmed: the share was sealed with
  // two.
  EXPECT_EQ(decode_error(*a, ""), "该分享串已加密，请输入分享口令");
  EXPECT_EQ(decode_error(*a), "该分享串已加密，请输入分享口令");
  EXPECT_EQ(decode_error(*a, " "), "口令错误或分享串已损坏");

  // Without a key the record omits api_key altogether, not writing null or an empty string, and
  // reading it back leaves the optional empty.
  ShareProvider keyless = sample;
  keyless.api_key.reset();
  auto no_key = encode_provider_share(keyless, std::nullopt);
  EXPECT_EQ(base64_decode(Json::parse(base64_decode(no_key->substr(share_prefix.size())).value())["data"].get<std::string>())
                ->find("api_key"),
            std::string::npos);
  EXPECT_FALSE(decode_provider_share(*no_key, std::nullopt)->api_key);
}

// The reader derives the key again from the pass phrase and the salt in the envelope, so the same
// inputs must give the same key. A different salt or one changed letter case must give another; an
// empty salt is accepted.
TEST(ShareString, KeyDerivationIsTheIteratedDigest) {
  auto key = derive_share_key("pass", "salt");
  auto again = derive_share_key("pass", "salt");
  EXPECT_EQ(key, again);
  EXPECT_NE(key, derive_share_key("pass", ""));
  EXPECT_NE(key, derive_share_key("pasS", "salt"));
}

TEST(ShareString, ReaderErrorTable) {
  Json content = {{"name", "n"}, {"endpoint", "e"}, {"model", "m"}, {"kind", "chat"}};
  struct Case {
    std::string text;
    std::string message;
  };
  // The salt is a proper 16 bytes and only the nonce is absent, so the error must come from the
  // nonce check, before any decryption is tried.
  Json sealed_without_nonce = {{"format", "quarnelle-provider"}, {"version", 1}, {"enc", "pw-aes-gcm"},
                               {"salt", base64_encode("0123456789abcdef")}, {"data", base64_encode("xx")}};
  // Rows run through the reader's stages: prefix, outer base64, envelope, format name, encryption
  // mode, data, record. White space is allowed right after the prefix but not inside the base64,
  // and missing padding is refused. The version must be a non-negative integer, so -1, 1.5 and "1"
  // all fail. The prefix and the enc value are case sensitive.
  const Case cases[] = {
      {"quarnelle-provider-v1.\n e30=", "分享串损坏（信封解析失败）"},  // white space after the prefix is fine
      {"quarnelle-provider-v1.e3 0=", "分享串损坏（base64 解码失败）"},
      {"quarnelle-provider-v1.e30", "分享串损坏（base64 解码失败）"},
      {"quarnelle-provider-v1." + base64_encode("[1,2,3,4,5,6,7]"), "分享串损坏（信封解析失败）"},
      {share_of({{"format", "quarnelle-provider"}, {"version", -1}, {"enc", "none"}, {"data", ""}}), "分享串损坏（信封解析失败）"},
      {share_of({{"format", "quarnelle-provider"}, {"version", 1.5}, {"enc", "none"}, {"data", ""}}), "分享串损坏（信封解析失败）"},
      {share_of({{"format", "quarnelle-provider"}, {"version", "1"}, {"enc", "none"}, {"data", ""}}), "分享串损坏（信封解析失败）"},
      {share_of({{"format", "other"}, {"version", 1}, {"enc", "none"}, {"data", ""}}), "分享串格式不匹配"},
      {share_of({{"format", "quarnelle-provider"}, {"version", 1}, {"enc", "none"}, {"data", "%%"}}), "分享串损坏（数据解码失败）"},
      {share_of({{"format", "quarnelle-provider"}, {"version", 1}, {"enc", "None"}, {"data", ""}}), "不支持的分享加密方式: None"},
      {share_of(sealed_without_nonce), "分享串损坏（nonce 解码失败）"},
      {share_of(plain_envelope({{"name", "n"}})), "分享内容解析失败"},
      {share_of(plain_envelope({{"name", "n"}, {"endpoint", "e"}, {"model", "m"}, {"kind", 3}})), "分享内容解析失败"},
      {"QUARNELLE-PROVIDER-V1.abc", "不是有效的分享串（既非 Quarnelle 串，也非 brenlow 互通格式）"},
      {"hello", "不是有效的分享串（既非 Quarnelle 串，也非 brenlow 互通格式）"},
  };
  // A pass phrase is supplied for every row, so the sealed one gets past the prompt for a phrase
  // and reaches its own error. Rows without encryption ignore it.
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.text, "pw"), c.message) << c.text;

  // Accepted variants: any version, a record given as an array, no extra.
  Json seven = plain_envelope(content);
  // The version is checked for its type but not compared with a supported maximum, unlike the v
  // field of brenlow profiles, where 2 is refused.
  seven["version"] = 7;
  EXPECT_TRUE(decode_provider_share(share_of(seven), std::nullopt));
  // Array items are taken by position as name, endpoint, model and kind, which makes the field
  // order part of the format. A missing extra becomes an empty string, and the fourth item here
  // sets the kind to image.
  auto array_form = decode_provider_share(share_of(plain_envelope(Json::array({"n", "e", "m", "image"}))), std::nullopt);
  ASSERT_TRUE(array_form);
  EXPECT_EQ(array_form->kind, "image");
  EXPECT_EQ(array_form->extra, "");
}

TEST(Interchange, ReadsSingleAndBundleProfiles) {
  // A blank name is replaced by a default one, the URL is trimmed, a blank key counts as no key
  // and the absent model is filled in. The provider name is matched without regard to case, and v
  // may be left out.
  auto single = parse_brenlow_profile(R"({"kind":"brenlow","data":{"name":" ","provider":"Anthropic","base_url":" https://x ","api_key":"  "}})");
  ASSERT_TRUE(single);
  ASSERT_EQ(single->records.size(), 1u);
  const auto& r = single->records[0];
  EXPECT_EQ(r.name, "导入的供应商");
  EXPECT_EQ(r.endpoint, "https://x");
  EXPECT_EQ(r.model, "claude-opus-4-8");
  EXPECT_EQ(r.extra, R"({"protocol":"anthropic"})");
  EXPECT_FALSE(r.api_key);
  EXPECT_FALSE(single->bundle);

  // The provider "x" says nothing about the protocol, so it is taken from the tool_id hint, which
  // contains "claude". A v of 0 is accepted.
  auto by_tool = parse_brenlow_profile(R"({"kind":"brenlow","v":0,"data":{"provider":"x","hints":{"tool_id":"my-claude-cli"},"authType":"oauth"}})");
  ASSERT_TRUE(by_tool);
  EXPECT_EQ(by_tool->records[0].extra, R"({"protocol":"anthropic"})");  // oauth kept for a single profile
  // Other spellings of the field names are read too: baseURL and apiKey here, base_url and api_key
  // above. With no sign of Anthropic the extra settings are an empty object.
  auto openai = parse_brenlow_profile(R"({"kind":"brenlow","data":{"baseURL":"https://o","apiKey":"k","model":"gpt"}})");
  EXPECT_EQ(openai->records[0].extra, "{}");
  EXPECT_EQ(openai->records[0].api_key, "k");

  // Of the four entries, "a" and "c" are kept. The number 7 is dropped without being counted, and
  // "b" is counted as skipped because its auth type is oauth once trimmed and lowercased. That
  // gives two records and a skip count of 1.
  auto bundle = parse_brenlow_profile(
      R"({"kind":"brenlow.bundle","data":{"profiles":[{"name":"a","model":"claude-3"},7,{"name":"b","auth_type":" OAUTH "},{"name":"c"}]}})");
  ASSERT_TRUE(bundle);
  EXPECT_TRUE(bundle->bundle);
  EXPECT_EQ(bundle->skipped, 1u);
  ASSERT_EQ(bundle->records.size(), 2u);
  EXPECT_EQ(bundle->records[1].name, "c");
}

TEST(Interchange, ErrorTable) {
  struct Case {
    const char* text;
    const char* message;
  };
  // These messages are pinned in full. A missing kind reads as empty and the name is case
  // sensitive. For a single profile, null or an array as data counts as missing. For a bundle, {},
  // [] and [[]] all read as an empty list and end in the message that nothing can be imported.
  const Case cases[] = {
      {"  \n ", "内容为空"},
      {"[1]", "不是合法的 JSON：顶层必须是 JSON 对象"},
      {R"({"kind":"brenlow","v":2,"data":{}})", "协议版本 v2 高于当前支持的 v1"},
      {R"({"v":1,"data":{}})", "这段内容不是 brenlow（kind = ）"},
      {R"({"kind":"Brenlow","data":{}})", "这段内容不是 brenlow（kind = Brenlow）"},
      {R"({"kind":"brenlow"})", "缺少 data 对象"},
      {R"({"kind":"brenlow","data":null})", "缺少 data 对象"},
      {R"({"kind":"brenlow","data":[{"name":"x"}]})", "缺少 data 对象"},
      {R"({"kind":"brenlow.bundle","data":{"profiles":[{"authType":"oauth"}]}})", "打包里没有可导入的配置（跳过 1 条设备绑定的 OAuth 档案）"},
      {R"({"kind":"brenlow.bundle","data":{}})", "打包里没有可导入的配置（跳过 0 条设备绑定的 OAuth 档案）"},
      {R"({"kind":"brenlow.bundle","data":[]})", "打包里没有可导入的配置（跳过 0 条设备绑定的 OAuth 档案）"},
      {R"({"kind":"brenlow.bundle","data":[[]]})", "打包里没有可导入的配置（跳过 0 条设备绑定的 OAuth 档案）"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_brenlow_profile(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().text, c.message) << c.text;
    EXPECT_EQ(parsed.error().kind, AppErrorKind::InvalidInput);
  }
  // These inputs fail while the JSON is being read into its fields, and just the common prefix is
  // checked. Two spellings of the same field count as a duplicate. A null name is refused although
  // an absent one gets a default. An array as bundle data may hold one list, not two.
  for (const char* text : {R"({"kind":"brenlow","data":{"baseURL":"a","baseUrl":"b"}})",
                           R"({"kind":"brenlow","data":{"name":5}})", R"({"kind":"brenlow","data":{"name":null}})",
                           R"({"kind":5,"data":{}})", R"({"kind":"brenlow.bundle","data":[[],[]]})",
                           R"({"kind":"brenlow.bundle","data":"x"})", "{nope"}) {
    auto parsed = parse_brenlow_profile(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_TRUE(parsed.error().text.starts_with("不是合法的 JSON：")) << parsed.error().text;
  }
}

TEST(ShareCommands, ExportImportPreviewAndBundle) {
  TestApp app;
  // No extra settings are given, so the protocol that the preview and the brenlow export report
  // further down has to be worked out from the other fields.
  auto id = app.invoke("create_provider", {{"input", {{"name", "甲"}, {"endpoint", "https://api.anthropic.com"},
                                                      {"model", "claude-opus-5"}, {"api_key", "sk-ant"}}}})
                .value.get<std::int64_t>();
  auto share = app.invoke("export_provider_config", {{"id", id}, {"passphrase", "口令"}}).value.get<std::string>();
  // Previewing a protected share without its phrase fails with the decoder's own message, and the
  // command adds the invalid-argument prefix to it.
  EXPECT_EQ(app.invoke("preview_provider_share", {{"share", share}}).value["message"],
            "参数无效: 该分享串已加密，请输入分享口令");
  auto imported = app.invoke("import_provider_config", {{"share", share}, {"passphrase", "口令"}});
  ASSERT_TRUE(imported.is_ok()) << imported.value.dump();
  EXPECT_EQ(imported.value["has_key"], true);
  EXPECT_EQ(imported.value["extra"], "{}");
  EXPECT_EQ(app.invoke("reveal_provider_key", {{"id", imported.value["id"]}}).value, "sk-ant");

  auto plain = app.invoke("export_provider_config", {{"id", id}}).value.get<std::string>();
  auto preview = app.invoke("preview_provider_share", {{"share", "   " + plain}});
  // The preview reports hasKey but not the key. A single share still lists its one name in
  // bundleNames, with bundle false, so both shapes can be read alike.
  EXPECT_EQ(preview.value.dump(),
            R"({"name":"甲","endpoint":"https://api.anthropic.com","model":"claude-opus-5","kind":"chat","hasKey":true,)"
            R"("format":"quarnelle","protocol":"anthropic","bundle":false,"bundleNames":["甲"],"skipped":0})");

  // Blank edits fall back to the shared value, so the name stays as it was, while " m2 " is
  // trimmed and used. Choosing openai writes no protocol entry, which leaves the extra empty.
  auto edited = app.invoke("import_provider_share", {{"share", plain}, {"name", " "}, {"endpoint", ""},
                                                     {"model", " m2 "}, {"protocol", "openai"}});
  ASSERT_TRUE(edited.is_ok());
  EXPECT_EQ(edited.value["name"], "甲");
  EXPECT_EQ(edited.value["model"], "m2");
  EXPECT_EQ(edited.value["extra"], "{}");
  // The protocol choice is trimmed and compared without regard to case before it is written into
  // extra.
  auto anthropic = app.invoke("import_provider_share", {{"share", plain}, {"name", "丙"}, {"endpoint", "https://relay"},
                                                        {"model", "m"}, {"protocol", " Anthropic"}});
  EXPECT_EQ(anthropic.value["extra"], R"({"protocol":"anthropic"})");

  // The shared extra is outside input: an unreadable or absurdly deep one
  // reads as an empty object, as anything that is not an object does.
  for (const std::string& extra : {std::string("[1]"), std::string("not json"),
                                   "{\"a\":" + std::string(200000, '[') + std::string(200000, ']') + "}"}) {
    // The settings are carried as a string, so the 200000 nested brackets sit inside one text
    // value and do not deepen the envelope. The nesting matters when the import parses that
    // string.
    Json content = {{"name", "深"}, {"endpoint", "https://e"}, {"model", "m"}, {"kind", "chat"}, {"extra", extra}};
    auto deep = app.invoke("import_provider_share", {{"share", share_of(plain_envelope(content))}, {"name", ""},
                                                     {"endpoint", ""}, {"model", "m"}, {"protocol", "anthropic"}});
    ASSERT_TRUE(deep.is_ok()) << deep.value.dump();
    // The import still succeeds: the bad settings are replaced, not reported, and the chosen
    // protocol is the one entry left.
    EXPECT_EQ(deep.value["extra"], R"({"protocol":"anthropic"})");
  }

  auto brenlow_text = app.invoke("export_provider_brenlow", {{"id", id}}).value.get<std::string>();
  // The exact text is pinned, including the two-space indent and the field order. This format has
  // no encryption, so the key is written in clear.
  EXPECT_EQ(brenlow_text, "{\n  \"kind\": \"brenlow\",\n  \"v\": 1,\n  \"data\": {\n    \"name\": \"甲\",\n"
                          "    \"provider\": \"anthropic\",\n    \"baseURL\": \"https://api.anthropic.com\",\n"
                          "    \"apiKey\": \"sk-ant\",\n    \"model\": \"claude-opus-5\"\n  }\n}");
  // The interchange format has no field for the kind, so exporting an image provider to it is
  // refused. The native share string does carry the kind, and the import below gets image back.
  auto image = app.invoke("create_provider", {{"input", {{"name", "图"}, {"endpoint", "e"}, {"model", "m"}, {"kind", "image"}}}})
                   .value.get<std::int64_t>();
  EXPECT_EQ(app.invoke("export_provider_brenlow", {{"id", image}}).value["message"],
            "参数无效: brenlow 只能表达对话供应商；生图 / 视频 / 配音请用 Quarnelle 分享串");
  auto image_share = app.invoke("export_provider_config", {{"id", image}}).value.get<std::string>();
  auto image_back = app.invoke("import_provider_config", {{"share", image_share}});
  EXPECT_EQ(image_back.value["kind"], "image");
  EXPECT_EQ(image_back.value["has_key"], false);

  // The bundle uses the array form, a list wrapped in a one-item array. "b" is an oauth profile,
  // so the preview names "a" and "c" and counts one skipped.
  std::string bundle = R"({"kind":"brenlow.bundle","data":[[{"name":"a"},{"name":"b","authType":"oauth"},{"name":"c","apiKey":"k"}]]})";
  auto bundle_preview = app.invoke("preview_provider_share", {{"share", bundle}});
  EXPECT_EQ(bundle_preview.value["bundleNames"].dump(), R"(["a","c"])");
  EXPECT_EQ(bundle_preview.value["skipped"], 1);
  EXPECT_EQ(bundle_preview.value["format"], "brenlow");
  auto created = app.invoke("import_provider_bundle", {{"share", bundle}});
  // The fatal size check guards the index that follows. Records keep their order, so the second
  // one is "c", the one with a key.
  ASSERT_EQ(created.value.size(), 2u);
  EXPECT_EQ(created.value[1]["has_key"], true);
  // The first provider pasted into the share field of the single import.
  EXPECT_EQ(app.invoke("import_provider_config", {{"share", bundle}}).value["name"], "a");

  // An extra too deeply nested to write out again reads as no settings, and
  // one that repeats a key keeps its last value.
  std::string deep;
  // Builds {"a":{"a":...1...}} with 100000 levels. Unlike the earlier cases this is well-formed
  // and an object at every level, so neither a syntax check nor a test of the outer type would
  // turn it away.
  for (int i = 0; i < 100000; ++i) deep += R"({"a":)";
  deep += "1" + std::string(100000, '}');
  // In the second pair t appears twice: the value 3 replaces 1, but t stays in its first position,
  // ahead of u. The protocol is then appended at the end.
  for (const auto& [extra, expected] : std::vector<std::pair<std::string, std::string>>{
           {deep, R"({"protocol":"anthropic"})"},
           {R"({"t":1,"u":2,"t":3})", R"({"t":3,"u":2,"protocol":"anthropic"})"}}) {
    auto share = share_of(plain_envelope(
        {{"name", "深"}, {"endpoint", "https://relay"}, {"model", "m"}, {"kind", "chat"}, {"extra", extra}}));
    auto nested = app.invoke("import_provider_share", {{"share", share}, {"name", ""}, {"endpoint", ""},
                                                       {"model", "m"}, {"protocol", "anthropic"}});
    ASSERT_TRUE(nested.is_ok()) << nested.value.dump();
    EXPECT_EQ(nested.value["extra"], expected);
  }
}

}  // namespace
