#include "brenlow/stream/stream_reader.h"

#include <fmt/format.h>

#include "brenlow/protocol/provider_errors.h"
#include "brenlow/protocol/text.h"
#include "brenlow/protocol/vendor_text.h"
#include "brenlow/stream/event_stream_decoder.h"
#include "shared/logging.h"

namespace quarnelle::brenlow {
namespace {

using quarnelle::ProviderErrorKind;

AppError outcome_error(const StreamOutcome& outcome, const std::string& url, const std::string& collected,
                       std::uint64_t skipped_frames) {
  switch (outcome.kind) {
    case StreamOutcome::Kind::Truncated:
      quarnelle::module_logger("quarnelle_lib::services::ai::provider")
          ->warn("模型流在结束标记前断开（已收 {} 字，跳过 {} 个解析失败的帧）", count_scalar_values(collected),
                 skipped_frames);
      return make_provider_error(ProviderErrorKind::Network, std::nullopt, "模型流式响应在结束前中断，内容可能不完整");
    case StreamOutcome::Kind::Failed:
      return make_provider_error(ProviderErrorKind::ServerError, std::nullopt,
                                 fmt::format("模型流式响应中途报错: {}", outcome.text));
    case StreamOutcome::Kind::NotEventStream: {
      const char* reason = looks_like_html_page(outcome.text) ? "返回的是网页，接口地址的路径可能不对"
                                                              : "返回的不是事件流（网关可能忽略了流式参数）";
      return make_provider_error(
          ProviderErrorKind::Decode, std::nullopt,
          fmt::format("模型{}（请求地址 {}），响应开头：{}", reason, url, ellipsize_text(outcome.text, 200)));
    }
    default:
      return make_provider_error(ProviderErrorKind::Decode, std::nullopt,
                                 fmt::format("模型流式响应异常结束: {}", stream_outcome_debug_name(outcome.kind)));
  }
}

}  // namespace

StreamFlow collect_stream_text(const StreamDelta& delta, std::string& collected) {
  if (const auto* text = std::get_if<delta::Text>(&delta)) {
    collected += text->text;
    return StreamFlow::Continue;
  }
  if (std::holds_alternative<delta::Error>(delta)) return StreamFlow::Abort;
  return StreamFlow::Continue;
}

StreamEvent make_delta_event(std::string text) { return {"delta", std::move(text)}; }
StreamEvent stream_done_event(std::string text) { return {"done", std::move(text)}; }
StreamEvent stream_error_event(std::string text) { return {"error", std::move(text)}; }

nlohmann::ordered_json serialize_stream_event(const StreamEvent& event) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["kind"] = event.kind;
  out["text"] = event.text;
  return out;
}

void emit_stream_event(quarnelle::EventSink& sink, std::string_view event_name, const StreamEvent& event) {
  try {
    sink.emit(event_name, serialize_stream_event(event));
  } catch (...) {
    // A front end that cannot be reached must not end the stream.
  }
}

Result<std::string> read_chat_stream(HttpResponse& response, ProviderProtocol protocol, const StreamHandler& handler,
                                     const AbortCheck& abort) {
  const std::string url = response.final_url();
  StreamDecoder decoder(protocol);
  std::string collected;
  bool aborted = false;
  while (!aborted) {
    auto chunk = next_chunk_unless_aborted(response, abort);
    if (!chunk && chunk.error().kind == HttpErrorKind::Aborted) return std::unexpected(AppError::cancelled());
    if (!chunk) return std::unexpected(provider_error_from_transport(chunk.error(), "流读取失败"));
    if (!*chunk) break;
    for (auto& delta : decoder.feed(**chunk)) {
      // A vendor's error inside the stream is shown to the user; it may echo the key.
      if (auto* error = std::get_if<delta::Error>(&delta)) error->message = response.redact_credentials(error->message);
      StreamFlow flow = handler(delta, collected);
      if (flow == StreamFlow::Stop) return collected;
      if (flow == StreamFlow::Abort) {
        aborted = true;
        break;
      }
    }
  }
  StreamSummary summary = std::move(decoder).finish();
  for (auto& delta : summary.deltas) {
    if (auto* error = std::get_if<delta::Error>(&delta)) error->message = response.redact_credentials(error->message);
    if (handler(delta, collected) == StreamFlow::Stop) return collected;
  }
  if (summary.outcome.kind == StreamOutcome::Kind::Complete) return collected;
  summary.outcome.text = response.redact_credentials(std::move(summary.outcome.text));
  return std::unexpected(outcome_error(summary.outcome, url, collected, summary.skipped_frames));
}

Result<std::string> stream_chat(const ChatProviderConfig& config, const std::vector<ChatMessage>& messages,
                                std::optional<float> temperature, std::optional<std::uint32_t> max_tokens,
                                const StreamHandler& handler, const AbortCheck& abort) {
  auto maximum = resolve_max_output_tokens(config, max_tokens);
  if (config.is_anthropic) {
    QN_TRY(auto response,
           send_anthropic_request(config, build_anthropic_body(config.model, messages, maximum, true), abort));
    return read_chat_stream(response, ProviderProtocol::Anthropic, handler, abort);
  }
  ChatRequest request{config.model, messages, true, model_sampling_override(config.model, temperature), maximum};
  QN_TRY(auto response, send_openai_chat_request(config, std::move(request), abort));
  return read_chat_stream(response, ProviderProtocol::OpenAiCompatible, handler, abort);
}

}  // namespace quarnelle::brenlow
