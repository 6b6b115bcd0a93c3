/*
 * Pins two Base64 forms, the padded standard one and the unpadded URL-safe one, to fixed pairs of
 * bytes and text, in both directions. Malformed text must then fail with an exact message that
 * names the bad length or offset. Last, random bytes make the round trip through both forms.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared/base64.h"
#include "shared/random.h"

namespace quarnelle {
namespace {

TEST(Base64, EncodesRfc4648Vectors) {
  const struct {
    std::string bytes;
    std::string standard;
    // The bytes FB FF BF split into the six-bit values 62, 63, 62, 63, which read +/+/ in one
    // alphabet and -_-_ in the other.
    std::string url;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xFB\xFF\xBF", "+/+/", "-_-_"},
      {std::string("\0\0", 2), "AAA=", "AAA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.standard);
    EXPECT_EQ(base64url_encode_unpadded(c.bytes), c.url);
    EXPECT_EQ(base64_decode(c.standard).value(), c.bytes) << c.standard;
    EXPECT_EQ(base64url_decode_unpadded(c.url).value(), c.bytes) << c.url;
  }
}

TEST(Base64, StrictDecodingRefusesEverythingElse) {
  const struct {
    const char* text;
    const char* reason;
  } standard[] = {
      {"Zg", "invalid length 2 (not a multiple of 4)"},
      {"Zg=", "invalid length 3 (not a multiple of 4)"},
      {"Zh==", "non-zero unused bits in the last character at offset 1"},
      {"Zm9=", "non-zero unused bits in the last character at offset 2"},
      {"Z===", "invalid padding at offset 1"},
      {"Zg==Zg==", "invalid padding at offset 2"},
      {"====", "invalid padding at offset 0"},
      {"Zm9v YmFy", "invalid length 9 (not a multiple of 4)"},
      {"Zm9v\nYmF", "invalid character 0x0A at offset 4"},
      {"Zm#v", "invalid character '#' at offset 2"},
      {"-_-_", "invalid character '-' at offset 0"},
  };
  // Length is judged before characters: the nine-character text with a space reports its length,
  // while the one with a line feed has eight and gets as far as offset 4.
  for (const auto& c : standard) {
    const auto decoded = base64_decode(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error().kind, AppErrorKind::InvalidInput);
    // In Zh== the h is 33, or 100001, and one byte needs only its top two bits; the 0001 left over
    // must be zero, as in Zg==.
    EXPECT_EQ(decoded.error().text, c.reason) << c.text;
  }
  const struct {
    const char* text;
    const char* reason;
  } url[] = {
      {"Zg==", "unexpected padding at offset 2"},
      {"Z", "invalid length 1"},
      {"Zh", "non-zero unused bits in the last character at offset 1"},
      {"+/+/", "invalid character '+' at offset 0"},
  };
  for (const auto& c : url) {
    const auto decoded = base64url_decode_unpadded(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error().text, c.reason) << c.text;
  }
}

TEST(Base64, RandomTokenRoundTrips) {
  const auto bytes = random_bytes(32);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 32u);
  const std::string token = base64url_encode_unpadded(*bytes);
  // 32 bytes are 256 bits, which at six bits a character take 43 characters.
  EXPECT_EQ(token.size(), 43u);
  EXPECT_EQ(base64url_decode_unpadded(token).value(), *bytes);
  EXPECT_EQ(base64_decode(base64_encode(*bytes)).value(), *bytes);
  EXPECT_NE(random_bytes(32).value(), *bytes);
  const auto hex = random_hex(8);
  ASSERT_TRUE(hex);
  EXPECT_EQ(hex->size(), 16u);
  EXPECT_EQ(hex->find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace quarnelle
