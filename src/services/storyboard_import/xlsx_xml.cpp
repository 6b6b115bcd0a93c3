/*
 * Feeds one archive entry through expat piece by piece and turns its C callbacks into calls on an
 * XmlHandler. The callbacks share a ReadState, which holds the nesting depth and the first
 * failure. A failure set by the handler is copied there after each call and stops the parser. When
 * the stream ends, the reading reports the archive's error first, then that failure, then expat's
 * own.
 */
#include "services/storyboard_import/xlsx_xml.h"

#include <cstring>

#include <expat.h>
#include <fmt/format.h>

namespace quarnelle::storyboard_import {
namespace {

std::string_view local_name(const char* name) {
  std::string_view view(name);
  const std::size_t colon = view.rfind(':');
  return colon == std::string_view::npos ? view : view.substr(colon + 1);
}

struct ParserCloser {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

struct ReadState {
  XML_Parser parser;
  XmlHandler* handler;
  std::size_t depth = 0;
  std::optional<std::string> failure;

  // Keeps the first reason, since later ones would only be consequences. XML_FALSE makes the stop
  // final, yet expat may still deliver a few callbacks after it, so the element and text callbacks
  // return early once a failure is set.
  void stop(std::string why) {
    if (!failure) failure = std::move(why);
    XML_StopParser(parser, XML_FALSE);
  }
};

void on_start(void* data, const char* name, const char** attributes) {
  auto* state = static_cast<ReadState*>(data);
  if (state->failure) return;
  // The root element is depth 1, so an element at depth 64 still reaches the handler and one at 65
  // stops the reading.
  if (++state->depth > kMaxXmlDepth) {
    state->stop(fmt::format("XML 嵌套超过 {} 层", kMaxXmlDepth));
    return;
  }
  state->handler->start(local_name(name), attributes);
  if (state->handler->failure) state->stop(*state->handler->failure);
}

void on_end(void* data, const char* name) {
  auto* state = static_cast<ReadState*>(data);
  if (state->failure) return;
  --state->depth;
  state->handler->end(local_name(name));
  if (state->handler->failure) state->stop(*state->handler->failure);
}

void on_text(void* data, const char* text, int length) {
  auto* state = static_cast<ReadState*>(data);
  if (state->failure) return;
  state->handler->text(std::string_view(text, static_cast<std::size_t>(length)));
  if (state->handler->failure) state->stop(*state->handler->failure);
}

// Runs when the declaration begins, so the parser stops before any entity in it can be defined or
// expanded.
void on_doctype(void* data, const char*, const char*, const char*, int) {
  static_cast<ReadState*>(data)->stop("XML 含文档类型声明，不支持");
}

// Whether the attribute name `qualified` (possibly prefixed, "r:id") has the
// local name `name`, without measuring it first: this runs for every
// attribute of every cell.
bool has_local_name(const char* qualified, std::string_view name) {
  const char* local = qualified;
  for (const char* at = qualified; *at != '\0'; ++at) {
    if (*at == ':') local = at + 1;
  }
  // When strncmp matches, `local` has at least name.size() characters, so the index stays within
  // the string. For "r:idx" against "id" the first two characters match, but 'x' follows instead
  // of the terminator.
  return std::strncmp(local, name.data(), name.size()) == 0 && local[name.size()] == '\0';
}

}  // namespace

// The first match wins, so "id" finds whichever of `id` and `r:id` comes first. The view points
// into expat's memory and holds only during the start callback.
std::optional<std::string_view> xml_attribute(const char** attributes, std::string_view name) {
  for (std::size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    if (has_local_name(attributes[i], name)) return std::string_view(attributes[i + 1]);
  }
  return std::nullopt;
}

std::optional<std::string> read_xml_entry(const XlsxArchive& archive, std::uint64_t index, XmlHandler& handler) {
  std::unique_ptr<XML_ParserStruct, ParserCloser> parser(XML_ParserCreate("UTF-8"));
  if (!parser) return std::string("XML 解析器无法创建");
  ReadState state{parser.get(), &handler, 0, std::nullopt};
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  XML_SetCharacterDataHandler(parser.get(), on_text);
  XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);
  auto describe = [&]() {
    return fmt::format("第 {} 行第 {} 列：{}", XML_GetCurrentLineNumber(parser.get()),
                       XML_GetCurrentColumnNumber(parser.get()), XML_ErrorString(XML_GetErrorCode(parser.get())));
  };
  std::optional<std::string> xml_error;
  auto read_error = archive.stream(index, [&](std::string_view piece) {
    if (XML_Parse(parser.get(), piece.data(), static_cast<int>(piece.size()), XML_FALSE) == XML_STATUS_ERROR) {
      // A stop requested by a callback also surfaces here as a parse error. Expat would only call
      // it aborted, so the recorded failure is kept instead.
      if (!state.failure) xml_error = describe();
      return false;
    }
    return true;
  });
  if (read_error) return read_error;
  if (state.failure) return state.failure;
  if (xml_error) return xml_error;
  // The empty final call tells expat that the input is over; a document cut off inside an element
  // is only noticed here.
  if (XML_Parse(parser.get(), nullptr, 0, XML_TRUE) == XML_STATUS_ERROR) {
    if (state.failure) return state.failure;
    return describe();
  }
  return std::nullopt;
}

}  // namespace quarnelle::storyboard_import
