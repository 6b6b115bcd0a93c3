#pragma once
// The framing of a server-sent event stream: bytes in, events out. It knows
// lines, fields and events, and nothing of what a vendor puts in them.
//
// - A line ends at LF, CR or CR LF; a CR that ends a chunk waits for the next
//   one (its LF may follow) unless the stream has ended. Bytes may be cut
//   anywhere, also inside a multi-byte character: lines are read only whole.
// - Each line is read as UTF-8 with broken sequences replaced by U+FFFD, so
//   everything an event carries is valid UTF-8.
// - Leading U+FEFF characters of the first line are dropped; a line opening
//   with ":" is a comment; "data" lines are collected, "event" names the
//   event (trimmed of white space), "id" and "retry" are ignored.
// - An empty line (and the end of the stream) delivers the collected event
//   when it has data lines; the event name is cleared either way.
// - Until the first "data" or "event" line, other lines are kept (up to about
//   1 MiB) so that a body that is no event stream can be shown as it came.
//
// Thread-safety: one framer per stream, used by one thread.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarnelle::brenlow {

// One event as the framing delivers it; valid during the delivery only.
struct ServerSentEvent {
  std::string_view data;                   // the data lines joined with LF
  std::span<const std::size_t> line_ends;  // where each data line ends in `data`
  const std::string* name = nullptr;       // the "event" field, or null

  std::size_t line_count() const { return line_ends.size(); }
  // Data line `k` without its LF.
  std::string_view line(std::size_t k) const {
    const std::size_t begin = k == 0 ? 0 : line_ends[k - 1] + 1;
    return data.substr(begin, line_ends[k] - begin);
  }
};

class EventStreamFramer {
 public:
  // Cuts the lines these bytes complete; `on_event(const ServerSentEvent&)`
  // receives each event they complete, in order.
  template <class OnEvent>
  void feed(std::string_view bytes, OnEvent&& on_event) {
    cut_lines(bytes, false, on_event);
  }

  // Ends the stream: the last line (even without a terminator) and the last
  // event (even without a closing empty line) are delivered.
  template <class OnEvent>
  void finish(OnEvent&& on_event) {
    cut_lines({}, true, on_event);
    if (!held_.empty()) {
      line_.swap(held_);
      held_.clear();
      if (handle_line(line_)) deliver(on_event);
    }
    if (end_of_event()) deliver(on_event);
  }

  // A "data" or "event" line has been seen.
  bool seen() const { return seen_; }
  // The lines before the first "data" or "event" line, each closed by LF
  // (empty once one was seen).
  std::string_view raw_text() const { return raw_text_; }

 private:
  // Lines are read from the chunk in place; only the unfinished line at its
  // end is copied, to be completed by the next chunk.
  template <class OnEvent>
  void cut_lines(std::string_view bytes, bool final, OnEvent& on_event) {
    if (!held_.empty()) {
      if (!complete_held_line(bytes, final)) return;
      if (handle_line(line_)) deliver(on_event);
    }
    std::string_view line;
    while (next_line(bytes, final, line))
      if (handle_line(line)) deliver(on_event);
    held_.assign(bytes);
  }

  template <class OnEvent>
  void deliver(OnEvent& on_event) {
    on_event(ServerSentEvent{data_text_, data_line_ends_, has_event_name_ ? &event_name_ : nullptr});
    clear_event();
  }

  // Completes the held line with the start of `rest` (which loses what it
  // gave) into line_; false when the line is still not complete.
  bool complete_held_line(std::string_view& rest, bool final);
  // Cuts the next complete line off `rest` (without its terminator).
  static bool next_line(std::string_view& rest, bool final, std::string_view& line);
  // Handles one line; true when it ends an event that has data to deliver.
  bool handle_line(std::string_view raw_line);
  // At an empty line: true when there is data to deliver; the event name is
  // cleared when there is none.
  bool end_of_event();
  void clear_event();
  void mark_seen();

  // The unfinished line of the last chunk; it ends with the line's CR when
  // that CR was the chunk's last byte (its LF may open the next chunk).
  std::string held_;
  std::string line_;      // a held line once completed
  std::string repaired_;  // a line with broken UTF-8, repaired
  std::string data_text_;
  std::vector<std::size_t> data_line_ends_;
  std::string event_name_;
  bool has_event_name_ = false;
  std::string raw_text_;
  bool first_line_ = true;
  bool seen_ = false;
};

}  // namespace quarnelle::brenlow
