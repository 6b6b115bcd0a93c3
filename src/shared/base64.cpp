#include "shared/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>
#include <openssl/evp.h>

namespace quarnelle {
namespace {

constexpr std::string_view kStandardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The standard padded text, by OpenSSL. EVP_EncodeBlock takes an int length,
// so a long input goes in pieces of whole 3-byte groups.
std::string encode_standard(std::string_view bytes) {
  constexpr std::size_t kPiece = std::size_t{3} << 28;  // 768 MiB, a multiple of 3
  std::string out;
  // Room for the NUL that EVP_EncodeBlock writes after the text; the text is
  // written over the new room without filling it first.
  out.resize_and_overwrite((bytes.size() + 2) / 3 * 4 + 1, [&](char* buffer, std::size_t) {
    auto* to = reinterpret_cast<unsigned char*>(buffer);
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
      const std::size_t length = std::min(kPiece, bytes.size() - at);
      to += EVP_EncodeBlock(to, reinterpret_cast<const unsigned char*>(bytes.data() + at), static_cast<int>(length));
    }
    return static_cast<std::size_t>(reinterpret_cast<char*>(to) - buffer);
  });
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
    if (v < 0) return fail(decode_error(fmt::format("invalid character {} at offset {}", show_byte(data[i]), i)));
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
    return fail(decode_error(fmt::format("non-zero unused bits in the last character at offset {}", data.size() - 1)));
  return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode_standard(bytes); }

std::string base64url_encode_unpadded(std::string_view bytes) {
  std::string out = encode_standard(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return out;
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
  if (text.size() % 4 == 1) return fail(decode_error(fmt::format("invalid length {}", text.size())));
  return decode_groups(text, kUrlAlphabet);
}

}  // namespace quarnelle
