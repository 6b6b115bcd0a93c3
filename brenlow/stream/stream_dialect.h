#pragma once
// A vendor's dialect of streamed chat events: how one JSON payload of an event
// is read and what it changes in the reply. The framing (lines, events) and the
// payload rules every dialect shares (the end marker, payloads that are not
// JSON, errors) live in the decoder; a dialect reads only the members it uses,
// without building a tree of the payload.
//
// Adding a dialect: a class implementing StreamDialect in its own file, and a
// case in make_stream_dialect.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brenlow/protocol/chat_protocol.h"
#include "brenlow/stream/reply_assembler.h"
#include "shared/plain_json_cursor.h"

namespace quarnelle::brenlow {

// The members of a payload that report an error, in every dialect.
struct PayloadErrorMembers {
  std::optional<JsonSpan> error;       // "error", of any kind
  std::optional<std::string> message;  // "message", when a string
};

// The error a payload reports, if any: a non-null "error" gives its "message"
// when that is a string, else the "error" text itself when a string, else its
// compact JSON; otherwise, in an event named "error", the payload's "message"
// when a string, else the whole payload as compact JSON.
std::optional<std::string> payload_error_text(const PayloadErrorMembers& members, std::string_view payload,
                                              const std::string* event_name);

// A usage object's counts; any other kind reads as no usage.
bool read_usage_report(PlainJsonCursor& json, std::optional<UsageReport>& out);

// A member that holds an integer of at least 0, or none.
bool read_non_negative_integer(PlainJsonCursor& json, std::optional<std::uint64_t>& out);

class StreamDialect {
 public:
  virtual ~StreamDialect() = default;

  // Reads one payload (valid UTF-8, trimmed) and keeps what the dialect uses
  // until the next call; false when the payload is not JSON.
  virtual bool read(std::string_view payload) = 0;
  // The error members of the payload read last.
  virtual const PayloadErrorMembers& error_members() const = 0;
  // Applies the payload read last (which reported no error) to the reply.
  virtual void apply(ReplyAssembler& reply, const std::string* event_name) = 0;
};

std::unique_ptr<StreamDialect> make_stream_dialect(ProviderProtocol protocol);

}  // namespace quarnelle::brenlow
