#include "brenlow/stream/event_stream_framer.h"

#include <algorithm>
#include <cstring>

#include "shared/unicode.h"

namespace quarnelle::brenlow {
namespace {

constexpr std::size_t raw_text_limit = 1048575;
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

}  // namespace

namespace {

// Where the first LF or CR of `text` is, or npos (memchr is much faster than
// looking at every byte here).
std::size_t first_terminator(std::string_view text) {
  // memchr may not be given a null pointer, which an empty view can hold.
  if (text.empty()) return std::string_view::npos;
  const void* lf = std::memchr(text.data(), '\n', text.size());
  const std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
  if (const void* cr = std::memchr(text.data(), '\r', end))
    return static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
  return lf ? end : std::string_view::npos;
}

}  // namespace

bool EventStreamFramer::complete_held_line(std::string_view& rest, bool final) {
  bool ended_by_cr = false;
  if (held_.back() == '\r') {
    // The held line ended at a CR that was a chunk's last byte.
    if (rest.empty() && !final) return false;
    held_.pop_back();
    ended_by_cr = true;
  } else {
    const std::size_t end = first_terminator(rest);
    if (end == std::string_view::npos) {
      held_.append(rest);
      rest = {};
      return false;
    }
    held_.append(rest.substr(0, end));
    ended_by_cr = rest[end] == '\r';
    rest.remove_prefix(end + 1);
    if (ended_by_cr && rest.empty() && !final) {
      held_ += '\r';  // the LF may come with the next chunk
      return false;
    }
  }
  if (ended_by_cr && rest.starts_with('\n')) rest.remove_prefix(1);
  line_.swap(held_);
  held_.clear();
  return true;
}

bool EventStreamFramer::next_line(std::string_view& rest, bool final, std::string_view& line) {
  const std::size_t end = first_terminator(rest);
  if (end == std::string_view::npos) return false;
  std::size_t next = end + 1;
  if (rest[end] == '\r') {
    if (next == rest.size() && !final) return false;  // the LF may come with the next chunk
    if (next < rest.size() && rest[next] == '\n') ++next;
  }
  line = rest.substr(0, end);
  rest.remove_prefix(next);
  return true;
}

bool EventStreamFramer::handle_line(std::string_view raw_line) {
  // Lines are almost always valid UTF-8; only a broken one is copied to repair it.
  std::string_view line = raw_line;
  if (!is_valid_utf8(raw_line)) {
    repaired_ = to_valid_utf8(raw_line);
    line = repaired_;
  }
  if (first_line_) {
    first_line_ = false;
    while (line.starts_with(byte_order_mark)) line.remove_prefix(byte_order_mark.size());
  }
  if (line.empty()) return end_of_event();
  if (line.front() == ':') return false;
  const auto colon = line.find(':');
  const std::string_view field = colon == std::string_view::npos ? line : line.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
  if (value.starts_with(' ')) value.remove_prefix(1);
  if (field == "data") {
    mark_seen();
    if (!data_line_ends_.empty()) data_text_ += '\n';
    data_text_.append(value);
    data_line_ends_.push_back(data_text_.size());
  } else if (field == "event") {
    mark_seen();
    event_name_.assign(trim_unicode_whitespace(value));
    has_event_name_ = true;
  } else if (field == "id" || field == "retry") {
    // Reconnection is not this reader's business.
  } else if (!seen_ && raw_text_.size() <= raw_text_limit) {
    raw_text_.append(line);
    raw_text_ += '\n';
  }
  return false;
}

bool EventStreamFramer::end_of_event() {
  if (!data_line_ends_.empty()) return true;
  has_event_name_ = false;  // a name without data names nothing
  return false;
}

void EventStreamFramer::clear_event() {
  data_text_.clear();
  data_line_ends_.clear();
  has_event_name_ = false;
}

void EventStreamFramer::mark_seen() {
  if (seen_) return;
  seen_ = true;
  std::string().swap(raw_text_);
}

}  // namespace quarnelle::brenlow
