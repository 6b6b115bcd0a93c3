/*
 * Turns stream bytes into deltas by sending each framed event through two steps: read_payload
 * classifies and parses it, apply_payload acts on the result. The parsed members stay inside the
 * dialect between the steps, so each read is followed by its own apply before the next payload is
 * read. The assembler writes into a vector lent to it for one feed or finish call. finish chooses
 * the outcome before it closes the reply, because close acts on it.
 */
#include "brenlow/stream/event_stream_decoder.h"

#include <atomic>

#include "brenlow/protocol/text.h"

namespace quarnelle::brenlow {
namespace {

std::atomic<std::uint64_t> stream_serial_counter{0};

}  // namespace

StreamDecoder::StreamDecoder(ProviderProtocol protocol)
    : dialect_(make_stream_dialect(protocol)),
      reply_(std::to_string(stream_serial_counter.fetch_add(1) + 1)) {}

std::vector<StreamDelta> StreamDecoder::feed(std::string_view bytes) {
  std::vector<StreamDelta> out;
  // The assembler keeps a raw pointer to this local vector, so it is set before any event can
  // arrive and cleared before the vector leaves.
  reply_.set_output(&out);
  framer_.feed(bytes, [this](const ServerSentEvent& event) { handle_event(event); });
  reply_.set_output(nullptr);
  return out;
}

void StreamDecoder::handle_event(const ServerSentEvent& event) {
  // After the end or an error every payload is ignored, so none is read.
  if (reply_.closed() || is_blank(event.data)) return;
  const std::string_view whole = trim_unicode_whitespace(event.data);
  const PayloadKind kind = read_payload(whole);
  // A multi-line event that fails as a whole is not counted itself: with the lines {"x":1} and
  // oops, only the second adds to skipped_frames_.
  if (kind != PayloadKind::Invalid || event.line_count() < 2) {
    apply_payload(kind, whole, event.name);
    return;
  }
  // Not JSON as a whole: each data line may be a payload of its own.
  for (std::size_t k = 0; k < event.line_count() && !reply_.closed(); ++k) {
    const std::string_view line = event.line(k);
    if (is_blank(line)) continue;
    const std::string_view payload = trim_unicode_whitespace(line);
    apply_payload(read_payload(payload), payload, event.name);
  }
}

StreamDecoder::PayloadKind StreamDecoder::read_payload(std::string_view payload) {
  if (payload == "[DONE]") return PayloadKind::EndMarker;
  return dialect_->read(payload) ? PayloadKind::Json : PayloadKind::Invalid;
}

void StreamDecoder::apply_payload(PayloadKind kind, std::string_view payload, const std::string* event_name) {
  if (reply_.closed()) return;
  switch (kind) {
    case PayloadKind::EndMarker: reply_.mark_done(); return;
    case PayloadKind::Invalid: ++skipped_frames_; return;
    case PayloadKind::Json: break;
  }
  if (auto error = payload_error_text(dialect_->error_members(), payload, event_name)) {
    reply_.record_error(std::move(*error));
    return;
  }
  dialect_->apply(reply_, event_name);
}

StreamSummary StreamDecoder::finish() && {
  StreamSummary summary;
  reply_.set_output(&summary.deltas);
  framer_.finish([this](const ServerSentEvent& event) { handle_event(event); });

  // Read only after the framer has finished, since an unterminated last line joins the raw text
  // there.
  const std::string_view raw = trim_unicode_whitespace(framer_.raw_text());
  // The order matters: an error outranks a stop reason seen earlier, and an empty body falls
  // through to Truncated.
  if (reply_.error()) {
    summary.outcome = {StreamOutcome::Kind::Failed, *reply_.error()};
  } else if (!framer_.seen() && !raw.empty() && !reply_.has_blocks()) {
    summary.outcome = {StreamOutcome::Kind::NotEventStream, std::string(raw)};
  } else if (reply_.done() || reply_.has_stop_reason()) {
    summary.outcome = {StreamOutcome::Kind::Complete, {}};
  } else {
    summary.outcome = {StreamOutcome::Kind::Truncated, {}};
  }
  reply_.close(summary);
  summary.skipped_frames = skipped_frames_;
  reply_.set_output(nullptr);
  return summary;
}

}  // namespace quarnelle::brenlow
