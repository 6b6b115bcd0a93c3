// The event-stream framing on its own: chunks in, events out, cut anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brenlow/stream/event_stream_framer.h"

namespace {

using quarnelle::brenlow::EventStreamFramer;
using quarnelle::brenlow::ServerSentEvent;

// An event as "name|line1/line2" ("-" for no name), and when it came: the
// index of the feed call that delivered it (the chunk count for finish).
struct Seen {
  std::string event;
  std::size_t feed = 0;
  // Equality covers the feed index too, so an event with the right text that arrives one chunk
  // early or late fails the test.
  friend bool operator==(const Seen&, const Seen&) = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) { return out << seen.event << " @" << seen.feed; }

// Runs the chunks through a fresh framer. The callback reads `feed` by reference, so after the
// loop it equals the chunk count, which marks the events that finish delivered.
std::vector<Seen> frame(const std::vector<std::string>& chunks, std::string* raw = nullptr) {
  EventStreamFramer framer;
  std::vector<Seen> events;
  std::size_t feed = 0;
  auto on_event = [&](const ServerSentEvent& event) {
    std::string text = event.name ? *event.name : "-";
    text += '|';
    // The separator goes before every line but the first, so empty data lines stay visible: "a", "
    // b" and "" become "a/ b/".
    for (std::size_t k = 0; k < event.line_count(); ++k) text += (k ? "/" : "") + std::string(event.line(k));
    events.push_back({text, feed});
  };
  for (; feed < chunks.size(); ++feed) framer.feed(chunks[feed], on_event);
  framer.finish(on_event);
  if (raw) *raw = std::string(framer.raw_text());
  return events;
}

TEST(EventStreamFramer, LinesFieldsAndEvents) {
  struct Case {
    const char* label;
    std::vector<std::string> chunks;
    std::vector<Seen> events;
  };
  // A CR at the end of a chunk may be the first half of CR LF, so its effect is held back. In the
  // first case the blank line after "c" ends in such a CR, and the event comes only from finish,
  // at index 1. An event without data lines is dropped together with its name, as "lost" shows. A
  // byte order mark on a later line becomes part of the field name, so that "data" is not
  // recognised.
  const Case cases[] = {
      {"LF, CR LF and CR end lines", {"data: a\n\ndata: b\r\n\r\ndata: c\r\r"}, {{"-|a", 0}, {"-|b", 0}, {"-|c", 1}}},
      {"CR LF split over two chunks is one terminator", {"data: a\r", "\n\r\n"}, {{"-|a", 1}}},
      {"a CR ending a chunk waits for the next one", {"data: a\n\r", "\ndata: b\n\n"}, {{"-|a", 1}, {"-|b", 1}}},
      {"a CR ending the stream ends its line", {"data: a\n\r"}, {{"-|a", 1}}},
      {"a last line and event without terminators", {"data: a\ndata: b"}, {{"-|a/b", 1}}},
      {"a line cut in the middle", {"da", "ta: x", "y\n", "\n"}, {{"-|xy", 3}}},
      {"one leading space is removed, the rest kept", {"data:a\ndata:  b\ndata\n\n"}, {{"-|a/ b/", 0}}},
      {"event names, trimmed, and cleared by an empty line", {"event:  delta \ndata: 1\n\nevent: lost\n\ndata: 2\n\n"},
       {{"delta|1", 0}, {"-|2", 0}}},
      {"comments, id and retry are ignored", {": ping\nid: 7\nretry: 10\ndata: x\n\n"}, {{"-|x", 0}}},
      {"byte order marks open only the first line", {"\xEF\xBB\xBF\xEF\xBB\xBF" "data: a\n\n\xEF\xBB\xBF" "data: b\n\n"},
       {{"-|a", 0}}},
      {"broken UTF-8 is replaced, also across chunks", {"data: \xE4\xBD", "\xA0\xC3(\n\n"}, {{"-|你\xEF\xBF\xBD(", 1}}},
      {"empty chunks change nothing", {"", "data: a", "", "\n", "", "\n"}, {{"-|a", 5}}},
  };
  for (const auto& c : cases) EXPECT_EQ(frame(c.chunks), c.events) << c.label;
}

TEST(EventStreamFramer, KeepsTheLinesOfABodyThatIsNoEventStream) {
  std::string raw;
  EXPECT_TRUE(frame({"<html>\r\n", "<body>502</body>\n"}, &raw).empty());
  // Lines are stored with a plain LF, whatever ended them on the wire.
  EXPECT_EQ(raw, "<html>\n<body>502</body>\n");
  // The first data line ends the collection for good.
  EXPECT_EQ(frame({"note\ndata: x\n\nmore\n"}, &raw).size(), 1u);
  // The earlier "note" line is discarded as well, and "more" is not collected.
  EXPECT_EQ(raw, "");
}

}  // namespace
