/*
 * Turns one AppError of each listed sort into the JSON text that a failed command answers with, by
 * way of to_command_error, into_invoke_error and dump(). The whole string is compared, so the
 * order of the keys and the wording are fixed along with the codes. Errors from io, database,
 * json, not_found and invalid_input gain a Chinese prefix before their text, while provider, voice
 * and custom errors keep the text they were given.
 */
#include <gtest/gtest.h>

#include "shared/command_error.h"

namespace quarnelle {
namespace {

struct CommandErrorCase {
  const char* label;
  AppError error;
  const char* expected_json;
};

TEST(CommandError, EachKindMapsToItsCodeMessageAndKeys) {
  // The status handed to provider() does not show in the result: 429 with RateLimited gives the
  // code and the message, no number. A poisoned lock and a custom error share the code INTERNAL,
  // so a reader of the JSON can tell them apart by message alone.
  const CommandErrorCase cases[] = {
      {"io", AppError::io("No such file"), R"({"code":"IO_ERROR","message":"IO 错误: No such file"})"},
      {"database", AppError::database("locked"), R"({"code":"DATABASE_ERROR","message":"数据库错误: locked"})"},
      {"json", AppError::json("bad"), R"({"code":"JSON_ERROR","message":"JSON 解析错误: bad"})"},
      {"not found", AppError::not_found("作品 '3' 不存在"),
       R"({"code":"NOT_FOUND","message":"未找到: 作品 '3' 不存在"})"},
      {"invalid", AppError::invalid_input("配置键不能为空"),
       R"({"code":"INVALID_INPUT","message":"参数无效: 配置键不能为空"})"},
      {"no provider",
       AppError::provider_not_configured("video", "尚未配置视频供应商，请在 设置 → 视频 添加并启用"),
       R"({"code":"PROVIDER_NOT_CONFIGURED","message":"尚未配置视频供应商，请在 设置 → 视频 添加并启用","kind":"video"})"},
      {"no voice", AppError::voice_not_configured("未配置音色"),
       R"({"code":"VOICE_NOT_CONFIGURED","message":"未配置音色"})"},
      {"rate limited", AppError::provider(429, ProviderErrorKind::RateLimited, "请求过于频繁"),
       R"({"code":"PROVIDER_RATE_LIMITED","message":"请求过于频繁"})"},
      {"network", AppError::provider(std::nullopt, ProviderErrorKind::Network, "n"),
       R"({"code":"PROVIDER_NETWORK","message":"n"})"},
      {"timeout", AppError::provider(std::nullopt, ProviderErrorKind::Timeout, "t"),
       R"({"code":"PROVIDER_TIMEOUT","message":"t"})"},
      {"server", AppError::provider(500, ProviderErrorKind::ServerError, "s"),
       R"({"code":"PROVIDER_SERVER_ERROR","message":"s"})"},
      {"client", AppError::provider(400, ProviderErrorKind::ClientError, "c"),
       R"({"code":"PROVIDER_CLIENT_ERROR","message":"c"})"},
      {"decode", AppError::provider(200, ProviderErrorKind::Decode, "d"),
       R"({"code":"PROVIDER_DECODE_ERROR","message":"d"})"},
      {"cancelled", AppError::cancelled(), R"({"code":"CANCELLED","message":"已取消"})"},
      {"poisoned", AppError::poisoned_lock(),
       R"({"code":"INTERNAL","message":"poisoned lock: another task failed inside"})"},
      {"empty custom", AppError::custom(""), R"({"code":"INTERNAL","message":""})"},
  };
  for (const auto& c : cases) {
    // "kind" has to come after "message" in the dumped text.
    auto serialized = into_invoke_error(to_command_error(c.error)).dump();
    EXPECT_EQ(serialized, c.expected_json) << c.label;
  }
}

}  // namespace
}  // namespace quarnelle
