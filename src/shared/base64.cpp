#include "shared/base64.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace quarnelle {
namespace {

constexpr std::string_view kStandardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (static_cast<std::uint8_t>(bytes[i]) << 16) |
                                (static_cast<std::uint8_t>(bytes[i + 1]) << 8) |
                                static_cast<std::uint8_t>(bytes[i + 2]);
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += alphabet[(group >> 6) & 63];
    out += alphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
  if (rest == 2) group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
  out += alphabet[(group >> 18) & 63];
  out += alphabet[(group >> 12) & 63];
  if (rest == 2) out += alphabet[(group >> 6) & 63];
  if (pad) out.append(rest == 1 ? "==" : "=");
  return out;
}

std::string show_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte > 0x20 && byte < 0x7F) return fmt::format("'{}'", c);
  return fmt::format("0x{:02X}", byte);
}

AppError decode_error(std::string reason) { return AppError::invalid_input(std::move(reason)); }

// Decodes `data` (no padding left in it); `data.size() % 4` is 0, 2 or 3.
Result<std::string> decode_groups(std::string_view data, std::string_view alphabet) {
  std::array<std::int8_t, 256> value{};
  value.fill(-1);
  for (std::size_t k = 0; k < alphabet.size(); ++k)
    value[static_cast<unsigned char>(alphabet[k])] = static_cast<std::int8_t>(k);

  std::string out;
  out.reserve(data.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::int8_t v = value[static_cast<unsigned char>(data[i])];
    if (v < 0)
      return fail(decode_error(
          fmt::format("invalid character {} at offset {}", show_byte(data[i]), i)));
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      out += static_cast<char>((bits >> bit_count) & 0xFF);
    }
  }
  // Left-over bits of the last character must be zero, so each byte string
  // has exactly one encoding.
  if (bit_count > 0 && (bits & ((1u << bit_count) - 1)) != 0)
    return fail(decode_error(
        fmt::format("non-zero unused bits in the last character at offset {}", data.size() - 1)));
  return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode(bytes, kStandardAlphabet, true); }

std::string base64url_encode_unpadded(std::string_view bytes) {
  return encode(bytes, kUrlAlphabet, false);
}

Result<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0)
    return fail(decode_error(fmt::format("invalid length {} (not a multiple of 4)", text.size())));
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view data = text.substr(0, text.size() - padding);
  if (const auto stray = data.find('='); stray != std::string_view::npos)
    return fail(decode_error(fmt::format("invalid padding at offset {}", stray)));
  return decode_groups(data, kStandardAlphabet);
}

Result<std::string> base64url_decode_unpadded(std::string_view text) {
  if (const auto pad = text.find('='); pad != std::string_view::npos)
    return fail(decode_error(fmt::format("unexpected padding at offset {}", pad)));
  if (text.size() % 4 == 1)
    return fail(decode_error(fmt::format("invalid length {}", text.size())));
  return decode_groups(text, kUrlAlphabet);
}

}  // namespace quarnelle
