// Endpoint joining and the vendor-text helpers, as tables of cases.
#include <gtest/gtest.h>

#include "brenlow/protocol/endpoint.h"
#include "brenlow/protocol/vendor_text.h"

namespace {

using namespace quarnelle::brenlow;

TEST(Endpoint, JoinEndpointAcceptsTheShapesUsersPaste) {
  struct Case {
    const char* endpoint;
    const char* path;
    const char* url;
  };
  const Case cases[] = {
      {"https://h", "messages", "https://h/v1/messages"},
      {"https://h/v1", "messages", "https://h/v1/messages"},
      {"https://h/v1#", "messages", "https://h/v1/messages"},
      {"https://h/proxy#", "messages", "https://h/proxy/messages"},
      {"https://h/anthropic/", "messages", "https://h/anthropic/v1/messages"},
      {"https://h/v1/messages", "messages", "https://h/v1/messages"},
      {"  https://h/v1/messages/  ", "messages", "https://h/v1/messages"},
      {"https://h", "chat/completions", "https://h/chat/completions"},
      {"https://h/compatible-mode/v1", "chat/completions", "https://h/compatible-mode/v1/chat/completions"},
      {"https://h/v1/chat/completions", "chat/completions", "https://h/v1/chat/completions"},
      {"https://h/v1/messages", "chat/completions", "https://h/v1/chat/completions"},
      {"https://h/mymessages", "chat/completions", "https://h/mymessages/chat/completions"},
      {"", "chat/completions", "/chat/completions"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_endpoint(c.endpoint, c.path), c.url) << c.endpoint << " + " << c.path;
}

TEST(Endpoint, VersionSegmentsAndSuggestions) {
  // A version segment is a lower-case "v" followed by digits alone, in last place, with a trailing
  // slash ignored.
  EXPECT_TRUE(has_version_segment("https://h/v1/"));
  EXPECT_TRUE(has_version_segment("v2"));
  EXPECT_TRUE(has_version_segment("https://h/api/v10"));
  EXPECT_FALSE(has_version_segment("https://h/v1beta"));
  EXPECT_FALSE(has_version_segment("https://h/V1"));
  EXPECT_FALSE(has_version_segment("https://h/v"));

  EXPECT_EQ(suggest_versioned_base("https://h/"), "https://h/v1");
  EXPECT_EQ(suggest_versioned_base("https://h/v1"), std::nullopt);
  // The suggestion is more cautious than has_version_segment: "v1beta", or a version in the middle
  // of the path, is enough to hold it back.
  EXPECT_EQ(suggest_versioned_base("https://h/v1beta/openai"), std::nullopt);
  EXPECT_EQ(suggest_versioned_base("https://h/v1/x"), std::nullopt);
  EXPECT_EQ(suggest_versioned_base("   "), std::nullopt);

  EXPECT_EQ(strip_endpoint_suffix("host/v1/chat/completions"), "host/v1");
  EXPECT_EQ(strip_endpoint_suffix("host/mymessages"), "host/mymessages");
  EXPECT_EQ(ensure_versioned_base("https://h/x#"), "https://h/x");
  EXPECT_EQ(join_base_and_path("https://h/v1/#", "models"), "https://h/v1/models");
  EXPECT_EQ(trim_trailing_slashes("https://h///"), "https://h");
}

TEST(VendorText, HtmlPagesAreRecognised) {
  // A byte order mark and leading white space are skipped, and case does not matter.
  EXPECT_TRUE(looks_like_html_page("\xEF\xBB\xBF  <!DOCTYPE HTML><html></html>"));
  EXPECT_TRUE(looks_like_html_page("<?xml version=\"1.0\"?>\n<html><body/></html>"));
  EXPECT_TRUE(looks_like_html_page("\n<HTML>"));
  // The tag must belong to the start of the page. Quoted inside JSON it does not count.
  EXPECT_FALSE(looks_like_html_page("{\"error\":\"<html>\"}"));
  EXPECT_FALSE(looks_like_html_page(""));
  // Only the first 512 characters are inspected.
  EXPECT_FALSE(looks_like_html_page("<" + std::string(600, 'x') + "<html>"));
}

TEST(VendorText, ContextOverflowRejections) {
  struct Case {
    std::uint16_t status;
    const char* body;
    bool overflow;
  };
  // Status 413 is enough by itself. For 400 and 422 the wording decides: a cap on max_tokens alone
  // concerns the output and is no overflow. The same words under 500 are not counted either.
  const Case cases[] = {
      {413, "anything", true},
      {400, "max_tokens must be at most 8192", false},
      {400, "max_tokens plus the input tokens exceed the context window", true},
      {422, "This model's maximum context length is 128000 tokens", true},
      {400, "请求内容过长", true},
      {500, "context length exceeded", false},
      {400, "temperature must be 1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_context_overflow_error(c.status, c.body), c.overflow) << c.body;
}

TEST(VendorText, EllipsizeCountsCharactersNotBytes) {
  std::string two_hundred;
  // Each character takes three bytes in UTF-8, so this is 600 bytes but exactly 200 characters and
  // must come back uncut.
  for (int i = 0; i < 200; ++i) two_hundred += "字";
  EXPECT_EQ(ellipsize_text(two_hundred, 200), two_hundred);
  EXPECT_EQ(ellipsize_text(two_hundred + "x", 200), two_hundred + "…");
  // The ellipsis comes on top of the limit: two characters are kept and three are shown.
  EXPECT_EQ(ellipsize_text("abc", 2), "ab…");
}

}  // namespace
