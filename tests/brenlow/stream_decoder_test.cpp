// The event-stream decoder on literal bodies, and a fuzz run on random input.
#include <gtest/gtest.h>

#include <random>

#include "brenlow/stream/event_stream_decoder.h"

namespace {

using namespace quarnelle::brenlow;

// What one whole body produced: the deltas in order of arrival, and the summary from finish.
struct Decoded {
  std::vector<StreamDelta> deltas;
  StreamSummary summary;

  // Joins the text deltas and skips the other kinds, so the tests can compare content without
  // caring how it was cut into pieces.
  std::string text() const {
    std::string out;
    for (const auto& d : deltas)
      if (auto* t = std::get_if<delta::Text>(&d)) out += t->text;
    return out;
  }
  // Copies the deltas of one kind in their original order, which lets a test check both their
  // number and their values.
  template <class T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const auto& d : deltas)
      if (auto* v = std::get_if<T>(&d)) out.push_back(*v);
    return out;
  }
};

// Each string is handed over as one feed call, so the vector states where the body was cut between
// reads. An empty vector means finish without any input.
Decoded decode(ProviderProtocol protocol, const std::vector<std::string>& chunks) {
  StreamDecoder decoder(protocol);
  Decoded out;
  for (const auto& chunk : chunks) {
    auto deltas = decoder.feed(chunk);
    out.deltas.insert(out.deltas.end(), deltas.begin(), deltas.end());
  }
  // finish is called on an rvalue and uses the decoder up, so it has to come after the last feed.
  out.summary = std::move(decoder).finish();
  // Some deltas come out at finish alone, such as those of a last event without its closing empty
  // line or of a tool call still waiting. Without this step text() and all() would miss them. The
  // summary keeps its own copy.
  out.deltas.insert(out.deltas.end(), out.summary.deltas.begin(), out.summary.deltas.end());
  return out;
}

// Shorthands for the two protocols. One test below has local variables of the same names that hide
// them.
Decoded openai(const std::vector<std::string>& chunks) { return decode(ProviderProtocol::OpenAiCompatible, chunks); }
Decoded anthropic(const std::vector<std::string>& chunks) { return decode(ProviderProtocol::Anthropic, chunks); }

// The text is pasted into the JSON as it is, so a quote or backslash in it must already be escaped
// by the caller.
std::string content_chunk(const std::string& text) {
  return R"(data: {"choices":[{"delta":{"content":")" + text + R"("}}]})" "\n\n";
}

TEST(StreamDecoder, LinesAcrossChunks) {
  // CR of CRLF at the end of one chunk, LF at the start of the next: one line.
  auto crlf = openai({"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r", "\n\r\n", "data: [DONE]\r\n\r\n"});
  EXPECT_EQ(crlf.text(), "a");
  EXPECT_EQ(crlf.summary.outcome.kind, StreamOutcome::Kind::Complete);

  // A JSON payload and a multi-byte character split anywhere.
  std::string body = content_chunk("你好") + "data: [DONE]\n\n";
  // Both parts are non-empty for every cut. Some cuts fall between the three bytes of a Chinese
  // character, others inside the JSON or between the two line breaks, so bytes must be held back
  // until their line is complete.
  for (std::size_t cut = 1; cut < body.size(); ++cut) {
    auto split = openai({body.substr(0, cut), body.substr(cut)});
    EXPECT_EQ(split.text(), "你好") << cut;
    EXPECT_EQ(split.summary.outcome.kind, StreamOutcome::Kind::Complete);
  }
  // Bare CR terminators, and a last event without closing empty line.
  auto cr = openai({"data: {\"choices\":[{\"delta\":{\"content\":\"x\"},\"finish_reason\":\"stop\"}]}\r"});
  EXPECT_EQ(cr.text(), "x");
  // No [DONE] was sent: the finish_reason in the event is enough to count as complete.
  EXPECT_EQ(cr.summary.outcome.kind, StreamOutcome::Kind::Complete);
}

TEST(StreamDecoder, ByteOrderMarkCommentsAndDoneMarker) {
  // Two byte order marks at the start are both dropped, otherwise the first line would not begin
  // with "data". The marker is also accepted without a space after the colon, and content that
  // follows it is ignored.
  auto bom = openai({"\xEF\xBB\xBF\xEF\xBB\xBF" "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n", ": keep-alive\n",
                     "data:[DONE]\n\n", content_chunk("ignored")});
  EXPECT_EQ(bom.text(), "a");
  EXPECT_EQ(bom.summary.outcome.kind, StreamOutcome::Kind::Complete);
  // One block, so the text sent after the marker did not reach the collected content either.
  EXPECT_EQ(bom.summary.content.size(), 1u);
}

TEST(StreamDecoder, MultiLineDataPayloads) {
  // Neither line is JSON by itself; the value appears once the data lines of the event are joined.
  auto joined = openai({"data: {\"choices\":[{\"delta\":\n", "data: {\"content\":\"ab\"}}]}\n\n"});
  EXPECT_EQ(joined.text(), "ab");
  // The opposite case: all three lines belong to one event, and joined they are not JSON. Each
  // line is then read separately, which yields "a" and "b" and counts the third as one skipped
  // frame.
  auto separate = openai({"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n",
                          "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n", "data: nonsense\n\n"});
  EXPECT_EQ(separate.text(), "ab");
  EXPECT_EQ(separate.summary.skipped_frames, 1u);
}

TEST(StreamDecoder, OutcomesOfHowTheBodyEnded) {
  EXPECT_EQ(openai({content_chunk("a"), R"(data: {"choices":[{"delta":{},"finish_reason":"stop"}]})" "\n\n"})
                .summary.outcome.kind,
            StreamOutcome::Kind::Complete);
  // Text without any end signal is truncated, and so is a body with no bytes at all.
  EXPECT_EQ(openai({content_chunk("a")}).summary.outcome.kind, StreamOutcome::Kind::Truncated);
  EXPECT_EQ(openai({}).summary.outcome.kind, StreamOutcome::Kind::Truncated);

  // A plain JSON error body has no event-stream fields. It is reported as such, with its text kept
  // minus the line break so that the vendor's message is not lost.
  auto not_stream = openai({"{\"error\":{\"message\":\"bad key\"}}\n"});
  EXPECT_EQ(not_stream.summary.outcome.kind, StreamOutcome::Kind::NotEventStream);
  EXPECT_EQ(not_stream.summary.outcome.text, "{\"error\":{\"message\":\"bad key\"}}");

  // All three events arrive in one feed call. Decoding stops at the error, so the "b" behind it
  // must not show up, even though it was already in the buffer.
  auto failed = openai({content_chunk("a") + R"(data: {"error":{"message":"M","code":500}})" "\n\n" + content_chunk("b")});
  EXPECT_EQ(failed.text(), "a");
  EXPECT_EQ(failed.summary.outcome.kind, StreamOutcome::Kind::Failed);
  EXPECT_EQ(failed.summary.outcome.text, "M");
  ASSERT_EQ(failed.all<delta::Error>().size(), 1u);

  // The event name alone marks this as an error, since its type says "overloaded". Having no
  // message, the payload is reported whole as compact JSON.
  auto named = anthropic({"event: error\ndata: {\"type\":\"overloaded\",\"detail\":1}\n\n"});
  EXPECT_EQ(named.summary.outcome.text, R"({"type":"overloaded","detail":1})");
  // An error given as a bare string is used as the message directly, without JSON quotes.
  auto plain = openai({"data: {\"error\":\"quota\"}\n\n"});
  EXPECT_EQ(plain.summary.outcome.text, "quota");
}

TEST(StreamDecoder, AnthropicEvents) {
  // A block may bring its first text in its start event: "He" from there and "llo" from the delta
  // make "Hello". The thinking block does the same with "hm".
  auto complete = anthropic({
      "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"model\":\"claude-x\",\"usage\":{\"input_tokens\":12,\"cache_read_input_tokens\":3}}}\n\n",
      "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"thinking\",\"thinking\":\"hm\"}}\n\n",
      "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":1,\"content_block\":{\"type\":\"text\",\"text\":\"He\"}}\n\n",
      "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"text_delta\",\"text\":\"llo\"}}\n\n",
      "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"},\"usage\":{\"output_tokens\":7}}\n\n",
  });
  EXPECT_EQ(complete.text(), "Hello");
  // There is no message_stop in this body; the stop_reason in message_delta is enough.
  EXPECT_EQ(complete.summary.outcome.kind, StreamOutcome::Kind::Complete);
  EXPECT_EQ(complete.summary.stop_reason->kind, StopReason::Kind::EndTurn);
  EXPECT_EQ(complete.summary.model, "claude-x");
  EXPECT_EQ(complete.summary.reasoning, "hm");
  // Usage is merged from two events: the input and cache counts come with message_start, the
  // output count with message_delta.
  EXPECT_EQ(complete.summary.usage.input_tokens, 12u);
  EXPECT_EQ(complete.summary.usage.output_tokens, 7u);
  EXPECT_EQ(complete.summary.usage.cache_read_input_tokens, 3u);

  // These events have no event line, so their kind is read from the type member. The arguments
  // arrive as the fragments {"q": and 1}, which are not JSON until they are joined.
  auto tools = anthropic({
      "data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"tool_use\",\"id\":\"tu_1\",\"name\":\"lookup\",\"input\":{}}}\n\n",
      "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"{\\\"q\\\":\"}}\n\n",
      "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"1}\"}}\n\n",
      "data: {\"type\":\"message_stop\"}\n\n",
  });
  ASSERT_EQ(tools.all<delta::ToolCallStart>().size(), 1u);
  EXPECT_EQ(tools.all<delta::ToolArgs>().size(), 2u);
  // No stop_reason was sent, just message_stop. The tool call in the content decides the reason.
  EXPECT_EQ(tools.summary.stop_reason->kind, StopReason::Kind::ToolUse);
  ASSERT_EQ(tools.summary.content.size(), 1u);
  // The input comes from the joined fragments and replaces the empty object given in the start
  // event.
  EXPECT_EQ(tools.summary.content[0].dump(), R"({"type":"tool_use","id":"tu_1","name":"lookup","input":{"q":1}})");
}

TEST(StreamDecoder, OpenAiToolCallsReasoningUsageAndStopReasons) {
  // The first event starts the call with empty arguments, which must not produce a ToolArgs delta.
  // The second gives the same index without id or name and continues that call.
  auto first = openai({R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c1","function":{"name":"f","arguments":""}}]}}]})" "\n\n",
                       R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"a\":1}"}}]}}]})" "\n\n",
                       R"(data: {"choices":[{"delta":{},"finish_reason":"tool_calls"}]})" "\n\n"});
  auto starts = first.all<delta::ToolCallStart>();
  ASSERT_EQ(starts.size(), 1u);
  // The vendor's tool index 0 becomes block index 1, and the argument delta below has to carry the
  // same number to be matched to its start.
  EXPECT_EQ(starts[0].index, 1u);
  EXPECT_EQ(starts[0].id, "c1");
  auto args = first.all<delta::ToolArgs>();
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0].index, 1u);

  // A call with a name but neither id nor arguments waits until finish.
  StreamDecoder decoder(ProviderProtocol::OpenAiCompatible);
  // The finish_reason is in the same event as the call, yet feed still returns nothing: more of
  // the call could follow until finish.
  auto early = decoder.feed(R"(data: {"choices":[{"delta":{"tool_calls":[{"function":{"name":"g"}}]},"finish_reason":"stop"}]})" "\n\n");
  EXPECT_TRUE(early.empty());
  // Read before finish, which consumes the decoder.
  std::string serial = decoder.serial();
  auto summary = std::move(decoder).finish();
  // Fatal on failure, because the next line reads the first element.
  ASSERT_FALSE(summary.deltas.empty());
  auto* start = std::get_if<delta::ToolCallStart>(&summary.deltas[0]);
  ASSERT_TRUE(start);
  // The missing id is built from the decoder's serial and the block index 1.
  EXPECT_EQ(start->id, "call_" + serial + "_1");

  // Vendors use either member name for reasoning. When both are present, each gives its own delta.
  auto reasoning = openai({R"(data: {"choices":[{"delta":{"reasoning_content":"r1","reasoning":"r2"}}]})" "\n\n"});
  EXPECT_EQ(reasoning.all<delta::Reasoning>().size(), 2u);

  // The same usage sent twice is reported once. The zero prompt count is kept as a real value and
  // not treated as missing, and an empty choices array does no harm.
  auto usage = openai({R"(data: {"usage":{"prompt_tokens":0,"completion_tokens":4},"choices":[]})" "\n\n",
                       R"(data: {"usage":{"prompt_tokens":0,"completion_tokens":4},"choices":[]})" "\n\n"});
  auto usages = usage.all<delta::Usage>();
  ASSERT_EQ(usages.size(), 1u);
  EXPECT_EQ(usages[0].input_tokens, 0u);
  EXPECT_EQ(usages[0].output_tokens, 4u);

  auto other = openai({R"(data: {"choices":[{"delta":{"content":"x"},"finish_reason":"content_filter"}]})" "\n\n"});
  // An unknown reason keeps the vendor's word next to the kind Other.
  EXPECT_EQ(other.summary.stop_reason, (StopReason{StopReason::Kind::Other, "content_filter"}));
  EXPECT_EQ(parse_stop_reason("max_tokens").kind, StopReason::Kind::MaxTokens);
  // Matching is case-sensitive, so this spelling falls under Other.
  EXPECT_EQ(parse_stop_reason("End_turn").kind, StopReason::Kind::Other);
}

// Vendor payloads are outside input: nesting beyond 256 levels reads as a
// frame that is not JSON instead of exhausting the stack when the error or
// tool input is written back as compact JSON.
TEST(StreamDecoder, DeepNestingIsSkippedNotFatal) {
  // Builds depth arrays inside each other. The surrounding object adds a level, so nested(255) as
  // the error value makes a payload exactly 256 deep.
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    const char* label;
    ProviderProtocol protocol;
    std::string body;
    StreamOutcome::Kind outcome;
    std::uint64_t skipped;
  };
  // In the first row the error itself is skipped, so nothing ends the stream and it counts as
  // truncated. At the cap it is still read as an error. In the third row the tool start is lost,
  // but the message_stop behind it is read and completes the body.
  const Case cases[] = {
      {"deep error value", ProviderProtocol::OpenAiCompatible,
       "data: {\"error\":" + nested(200000) + "}\n\n", StreamOutcome::Kind::Truncated, 1},
      {"error value at the cap", ProviderProtocol::OpenAiCompatible,
       "data: {\"error\":" + nested(255) + "}\n\n", StreamOutcome::Kind::Failed, 0},
      {"deep tool input", ProviderProtocol::Anthropic,
       "data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"tool_use\",\"id\":\"t\","
       "\"name\":\"n\",\"input\":{\"a\":" + nested(100000) + "}}}\n\ndata: {\"type\":\"message_stop\"}\n\n",
       StreamOutcome::Kind::Complete, 1},
  };
  for (const auto& c : cases) {
    auto decoded = decode(c.protocol, {c.body});
    EXPECT_EQ(decoded.summary.outcome.kind, c.outcome) << c.label;
    EXPECT_EQ(decoded.summary.skipped_frames, c.skipped) << c.label;
  }
  // Tool arguments streamed as text are read at finish with the same cap.
  std::string arguments = "{\\\"a\\\":" + nested(100000) + "}";
  // Here the depth hides inside a JSON string, so the frame itself is shallow and is accepted. The
  // limit applies when the collected arguments are parsed.
  auto tool = openai({R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c","function":{"name":"f","arguments":")" +
                          arguments + R"("}}]},"finish_reason":"tool_calls"}]})" "\n\n"});
  ASSERT_EQ(tool.summary.content.size(), 1u);
  // The unreadable arguments become an empty object, and the call itself stays in the content.
  EXPECT_EQ(tool.summary.content[0]["input"].dump(), "{}");
}

// The dialects read only the members they use; the payload is still read as
// a whole JSON value with the plain reader's rules (a key given twice counts
// once, with its last value; escapes in keys; anything that is not JSON is a
// skipped frame).
TEST(StreamDecoder, PayloadMembersReadAsPlainJson) {
  struct Case {
    const char* label;
    ProviderProtocol protocol;
    std::string payload;
    std::string text;
    std::uint64_t skipped;
  };
  // These locals hide the helper functions of the same names, so this test has to call decode
  // itself.
  const auto openai = ProviderProtocol::OpenAiCompatible;
  const auto anthropic = ProviderProtocol::Anthropic;
  const Case cases[] = {
      {"a repeated member counts with its last value", openai,
       R"({"choices":[{"delta":{"content":"a","content":"b"}}]})", "b", 0},
      {"a later member of another kind replaces an earlier text", openai,
       R"({"choices":[{"delta":{"content":"a","content":7}}]})", "", 0},
      {"a repeated array replaces the first one whole", openai,
       R"({"choices":[{"delta":{"content":"a"}}],"choices":[]})", "", 0},
      {"a delta that is no object falls back to the message", openai,
       R"({"choices":[{"delta":{"content":"a"},"delta":5,"message":{"content":"m"}}]})", "m", 0},
      {"only the first choice is read", openai,
       R"({"choices":[{"delta":{"content":"1"}},{"delta":{"content":"2"}}]})", "1", 0},
      {"escapes in keys and texts", openai,
       R"({"\u0063hoices":[{"d\u0065lta":{"content":"a\nb\u4e2d\ud83d\ude00\"\\\/"}}]})",
       "a\nb中\xF0\x9F\x98\x80\"\\/", 0},
      {"members the dialect does not use are still checked", openai,
       R"({"id":[1,{"x":tru}],"choices":[{"delta":{"content":"a"}}]})", "", 1},
      {"numbers that overflow make the payload unreadable", openai,
       R"({"created":1e400,"choices":[{"delta":{"content":"a"}}]})", "", 1},
      {"text after the value", openai, R"({"choices":[{"delta":{"content":"a"}}]} x)", "", 1},
      {"a NUL byte ends the value", openai, std::string(R"({"choices":[{"delta":{"content":"a"}}]})") + '\0' + "x",
       "a", 0},
      {"an index of -0 is block 0", anthropic,
       R"({"type":"content_block_delta","index":-0,"delta":{"type":"text_delta","text":"t"}})", "t", 0},
      {"an index of 1.0 is no index", anthropic,
       R"({"type":"content_block_delta","index":1.0,"delta":{"type":"text_delta","text":"t"}})", "", 0},
      {"the type may come after the members it governs", anthropic,
       R"({"index":0,"delta":{"text":"t","type":"text_delta"},"type":"content_block_delta"})", "t", 0},
  };
  for (const auto& c : cases) {
    // The bodies have no end signal, so the outcome says nothing here; text and skipped frames are
    // compared instead. They tell a payload that was refused, one skipped frame, from one that was
    // read but held no text.
    auto decoded = decode(c.protocol, {"data: " + c.payload + "\n\n"});
    EXPECT_EQ(decoded.text(), c.text) << c.label;
    EXPECT_EQ(decoded.summary.skipped_frames, c.skipped) << c.label;
  }
}

TEST(StreamDecoder, BrokenUtf8InALineIsReplacedBeforeTheJsonIsRead) {
  // The broken byte sits inside a JSON string: after the repair the payload
  // is valid JSON and the text holds U+FFFD. Split anywhere, the same.
  const std::string body = "data: {\"choices\":[{\"delta\":{\"content\":\"\xE4\xBD\xA0\xFF\xE5\"}}]}\n\n";
  // The cuts include 0 and the full length, so an empty chunk is fed before or after the body as
  // well.
  for (std::size_t cut = 0; cut <= body.size(); ++cut) {
    auto decoded = openai({body.substr(0, cut), body.substr(cut)});
    // The first three bytes are a valid 你. The byte FF and the lone lead byte E5 each become one
    // replacement character, and E5 must not swallow the quote that closes the string. Repairing
    // chunk by chunk would also damage the valid character when the cut falls inside it.
    EXPECT_EQ(decoded.text(), "你\xEF\xBF\xBD\xEF\xBF\xBD") << cut;
    EXPECT_EQ(decoded.summary.skipped_frames, 0u) << cut;
  }
}

TEST(StreamDecoder, ErrorsReadFromTheirMembers) {
  struct Case {
    const char* label;
    ProviderProtocol protocol;
    std::string body;
    std::string message;
  };
  // In the second row a repeated key keeps its first place but takes its last value: "b" stays
  // before "a" and becomes 3. In the last row message is an object and cannot serve as text, so
  // the whole payload is reported.
  const Case cases[] = {
      {"the last of two messages", ProviderProtocol::OpenAiCompatible,
       R"(data: {"error":{"message":"first","message":"second"}})" "\n\n", "second"},
      {"an error object without message, as received", ProviderProtocol::OpenAiCompatible,
       R"(data: {"error":{"code":5,"detail":["x",{"b":1,"a":2,"b":3}]}})" "\n\n", R"({"code":5,"detail":["x",{"b":3,"a":2}]})"},
      {"a null error is no error, a later one is", ProviderProtocol::OpenAiCompatible,
       R"(data: {"error":null})" "\n\n" R"(data: {"error":"quota"})" "\n\n", "quota"},
      {"an error event's message text", ProviderProtocol::Anthropic,
       "event: error\ndata: {\"type\":\"error\",\"message\":\"busy\"}\n\n", "busy"},
      {"an error event whose message is an object", ProviderProtocol::Anthropic,
       "event: error\ndata: {\"message\":{\"model\":\"m\"}}\n\n", R"({"message":{"model":"m"}})"},
  };
  for (const auto& c : cases) {
    auto decoded = decode(c.protocol, {c.body});
    EXPECT_EQ(decoded.summary.outcome.kind, StreamOutcome::Kind::Failed) << c.label;
    EXPECT_EQ(decoded.summary.outcome.text, c.message) << c.label;
  }
}

// A short fuzz run: random bytes and mutated real streams never crash the
// decoder, and its summary is always one of the outcomes.
TEST(StreamDecoder, FuzzRandomInputNeverCrashes) {
  // The fixed seed makes every run try the same inputs, so a failure can be repeated. Adding or
  // removing a draw changes all inputs that follow it.
  std::mt19937_64 random(20240611);
  // The seeds cover a normal stream, a tool call whose block has no input, the largest 64-bit
  // index together with arguments that are not a string, and a page that is no event stream at
  // all.
  const std::string seeds[] = {
      content_chunk("好") + "data: [DONE]\n\n",
      "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":3,\"content_block\":{\"type\":\"tool_use\",\"id\":\"x\",\"name\":\"n\"}}\n\n",
      R"(data: {"choices":[{"delta":{"tool_calls":[{"index":18446744073709551615,"id":"a","function":{"name":"f","arguments":[1]}}]}}]})" "\n\n",
      "\xEF\xBB\xBF<html>\r\n\r",
  };
  // Mostly characters with a meaning in the format, so that mutations often hit field names, line
  // ends and JSON structure. The bytes at the end are drawn singly, which also produces broken
  // UTF-8.
  const std::string alphabet = "data:event{}[]\"\\\r\n :,0123456789\xEF\xBB\xBF\xE4\xBD\xA0";
  for (int round = 0; round < 3000; ++round) {
    std::string body = seeds[random() % std::size(seeds)];
    int mutations = static_cast<int>(random() % 8);
    // Erasing can empty the body, and the remainder by its size in the next line would then divide
    // by zero.
    for (int m = 0; m < mutations && !body.empty(); ++m) {
      std::size_t at = random() % body.size();
      switch (random() % 3) {
        case 0: body[at] = alphabet[random() % alphabet.size()]; break;
        // The count may reach past the end; erase stops there. The position itself is below the
        // size, as erase requires.
        case 1: body.erase(at, 1 + random() % 4); break;
        default: body.insert(at, 1, static_cast<char>(random() % 256)); break;
      }
    }
    // Every fifth round throws the mutated seed away and uses 200 random bytes.
    if (round % 5 == 0) {
      body.clear();
      for (int i = 0; i < 200; ++i) body += static_cast<char>(random() % 256);
    }
    // The protocol changes with each round. As five is odd, the fully random bodies also alternate
    // between both protocols.
    StreamDecoder decoder(round % 2 ? ProviderProtocol::Anthropic : ProviderProtocol::OpenAiCompatible);
    std::size_t at = 0;
    while (at < body.size()) {
      // Pieces of 1 to 16 bytes put the cuts at random places, including inside lines and
      // characters.
      std::size_t piece = 1 + random() % 16;
      // at is below the size here, so substr does not throw, and it shortens the last piece by
      // itself. The returned deltas are not examined: surviving the input is the test.
      decoder.feed(std::string_view(body).substr(at, piece));
      at += piece;
    }
    auto summary = std::move(decoder).finish();
    // Compares against NotEventStream as the highest outcome, so a new kind placed after it would
    // fail here until the bound is moved.
    EXPECT_LE(static_cast<int>(summary.outcome.kind), static_cast<int>(StreamOutcome::Kind::NotEventStream));
  }
}

}  // namespace
