#include "shared/text_decoding.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <unicode/ucnv.h>

#include "shared/atomic_file.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool starts_with_bytes(std::string_view bytes, std::string_view mark) { return bytes.starts_with(mark); }

enum class Encoding { Utf8, BrokenUtf8, Utf16Le, Utf16Be, Gbk };

// The encoding of a text and its bytes without the byte-order marks.
struct EncodedText {
  Encoding encoding;
  std::string_view bytes;
};

EncodedText recognise_encoding(std::string_view bytes) {
  constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  if (starts_with_bytes(bytes, kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
  if (is_valid_utf8(bytes)) return {Encoding::Utf8, bytes};
  if (starts_with_bytes(bytes, kUtf8Bom)) return {Encoding::BrokenUtf8, bytes.substr(kUtf8Bom.size())};
  if (starts_with_bytes(bytes, "\xFF\xFE")) return {Encoding::Utf16Le, bytes.substr(2)};
  if (starts_with_bytes(bytes, "\xFE\xFF")) return {Encoding::Utf16Be, bytes.substr(2)};
  return {Encoding::Gbk, bytes};
}

// ---- GBK (the WHATWG gb18030 decoder) ------------------------------------
//
// The two-byte index (126 leads x 190 trails) is taken once from ICU's GB18030
// converter, so decoding a large file costs one table look-up per character
// instead of one converter call. Four-byte sequences are rare in novels and go
// to the converter one by one.

class Gb18030Converter {
 public:
  Gb18030Converter() {
    UErrorCode status = U_ZERO_ERROR;
    converter_.reset(ucnv_open("GB18030", &status));
    if (U_FAILURE(status)) converter_.reset();
    if (!converter_) return;
    status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter_.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  }
  // The single code point that `sequence` decodes to, or 0 when the converter
  // refuses it.
  char32_t decode_one(std::string_view sequence) const {
    if (!converter_) return 0;
    UErrorCode status = U_ZERO_ERROR;
    UChar units[4];
    const int32_t length = ucnv_toUChars(converter_.get(), units, 4, sequence.data(),
                                         static_cast<int32_t>(sequence.size()), &status);
    if (U_FAILURE(status)) return 0;
    if (length == 1 && !U16_IS_SURROGATE(units[0])) return units[0];
    if (length == 2 && U16_IS_LEAD(units[0]) && U16_IS_TRAIL(units[1]))
      return static_cast<char32_t>(U16_GET_SUPPLEMENTARY(units[0], units[1]));
    return 0;
  }

 private:
  struct Closer {
    void operator()(UConverter* c) const { ucnv_close(c); }
  };
  std::unique_ptr<UConverter, Closer> converter_;
};

constexpr std::size_t kGbTrailCount = 190;
constexpr std::size_t kGbLeadCount = 126;
using GbTwoByteIndex = std::array<char16_t, kGbLeadCount * kGbTrailCount>;

constexpr std::size_t gb_pointer(unsigned lead, unsigned trail) {
  return (lead - 0x81) * kGbTrailCount + (trail - (trail < 0x7F ? 0x40 : 0x41));
}

// Where the Encoding Standard's index differs from ICU's GB18030-2005 table:
// A3A0 is the ideographic space there (ICU: a private-use character), and the
// eighteen sequences that GB18030-2022 moved out of the private-use area
// decode to their standard characters.
struct GbIndexOverride {
  unsigned lead;
  unsigned trail;
  char16_t code_point;
};
constexpr GbIndexOverride kWhatwgIndexOverrides[] = {
    {0xA3, 0xA0, 0x3000}, {0xA6, 0xD9, 0xFE10}, {0xA6, 0xDA, 0xFE12}, {0xA6, 0xDB, 0xFE11}, {0xA6, 0xDC, 0xFE13},
    {0xA6, 0xDD, 0xFE14}, {0xA6, 0xDE, 0xFE15}, {0xA6, 0xDF, 0xFE16}, {0xA6, 0xEC, 0xFE17}, {0xA6, 0xED, 0xFE18},
    {0xA6, 0xF3, 0xFE19}, {0xFE, 0x59, 0x9FB4}, {0xFE, 0x61, 0x9FB5}, {0xFE, 0x66, 0x9FB6}, {0xFE, 0x67, 0x9FB7},
    {0xFE, 0x6D, 0x9FB8}, {0xFE, 0x7E, 0x9FB9}, {0xFE, 0x90, 0x9FBA}, {0xFE, 0xA0, 0x9FBB},
};

const GbTwoByteIndex& gb_two_byte_index() {
  static const std::unique_ptr<GbTwoByteIndex> index = [] {
    auto table = std::make_unique<GbTwoByteIndex>();
    const Gb18030Converter converter;
    for (std::size_t pointer = 0; pointer < table->size(); ++pointer) {
      const std::size_t lead = pointer / kGbTrailCount + 0x81;
      const std::size_t offset = pointer % kGbTrailCount;
      const std::size_t trail = offset + (offset < 0x3F ? 0x40 : 0x41);
      const char sequence[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const char32_t c = converter.decode_one(std::string_view(sequence, 2));
      (*table)[pointer] = c <= 0xFFFF ? static_cast<char16_t>(c) : 0;
    }
    for (const GbIndexOverride& entry : kWhatwgIndexOverrides) {
      (*table)[gb_pointer(entry.lead, entry.trail)] = entry.code_point;
    }
    return table;
  }();
  return *index;
}

// WHATWG "index gb18030 ranges code point" for a four-byte pointer.
char32_t gb_four_byte_code_point(std::size_t pointer, std::string_view sequence) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  if (pointer >= 189000) return static_cast<char32_t>(0x10000 + pointer - 189000);
  thread_local const Gb18030Converter converter;
  return converter.decode_one(sequence);
}

bool in_range(unsigned char b, unsigned char low, unsigned char high) { return b >= low && b <= high; }

// UTF-8 written straight into a buffer of the right size, so that a large
// text costs no capacity check per byte.
class Utf8Writer {
 public:
  explicit Utf8Writer(char* at) : at_(at) {}
  char* position() const { return at_; }
  void ascii(unsigned char byte) { *at_++ = static_cast<char>(byte); }
  void bmp(char16_t c) {
    if (c < 0x80) {
      *at_++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *at_++ = static_cast<char>(0xC0 | (c >> 6));
      *at_++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *at_++ = static_cast<char>(0xE0 | (c >> 12));
      *at_++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *at_++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  void any(char32_t c) {
    if (c <= 0xFFFF) {
      bmp(static_cast<char16_t>(c));
      return;
    }
    *at_++ = static_cast<char>(0xF0 | (c >> 18));
    *at_++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *at_++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *at_++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  void replacement(std::size_t& errors) {
    bmp(static_cast<char16_t>(kReplacement));
    ++errors;
  }

 private:
  char* at_;
};

// The same interface, counting the bytes a Utf8Writer would write.
class Utf8Counter {
 public:
  void ascii(unsigned char) { ++bytes_; }
  void bmp(char16_t c) { bytes_ += c < 0x80 ? 1 : c < 0x800 ? 2 : 3; }
  void any(char32_t c) {
    if (c <= 0xFFFF) {
      bmp(static_cast<char16_t>(c));
    } else {
      bytes_ += 4;
    }
  }
  void replacement(std::size_t& errors) {
    bytes_ += 3;
    ++errors;
  }
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t bytes_ = 0;
};

void append_replacement(std::string& out, std::size_t& errors) {
  append_utf8(out, kReplacement);
  ++errors;
}

// Decodes GBK into `output` (a Utf8Writer or Utf8Counter); every malformed
// sequence becomes U+FFFD and is counted in `errors`. The loop works on local
// copies: a byte written through a char pointer may alias anything the
// compiler cannot see is local, which would reload the output position from
// memory after every byte.
template <class Output>
void decode_gbk_into(std::string_view bytes, Output& output, std::size_t& error_count) {
  Output write = output;
  std::size_t errors = 0;
  const auto& index = gb_two_byte_index();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char first = data[i];
    if (first < 0x80) {
      write.ascii(first);
      ++i;
      continue;
    }
    if (first == 0x80) {
      write.bmp(0x20AC);
      ++i;
      continue;
    }
    if (first == 0xFF) {
      write.replacement(errors);
      ++i;
      continue;
    }
    // A sequence cut off by the end of the input is one error.
    if (i + 1 >= n) {
      write.replacement(errors);
      break;
    }
    const unsigned char second = data[i + 1];
    if (in_range(second, 0x30, 0x39)) {
      if (i + 2 >= n) {
        write.replacement(errors);
        break;
      }
      const unsigned char third = data[i + 2];
      if (!in_range(third, 0x81, 0xFE)) {
        // The bytes after the lead are read again on their own.
        write.replacement(errors);
        ++i;
        continue;
      }
      if (i + 3 >= n) {
        write.replacement(errors);
        break;
      }
      const unsigned char fourth = data[i + 3];
      if (!in_range(fourth, 0x30, 0x39)) {
        write.replacement(errors);
        ++i;
        continue;
      }
      const std::size_t pointer =
          (((first - 0x81u) * 10 + (second - 0x30u)) * 126 + (third - 0x81u)) * 10 + (fourth - 0x30u);
      const char32_t c = gb_four_byte_code_point(pointer, bytes.substr(i, 4));
      if (c) {
        write.any(c);
      } else {
        write.replacement(errors);
      }
      i += 4;
      continue;
    }
    char16_t c = 0;
    if (in_range(second, 0x40, 0x7E) || in_range(second, 0x80, 0xFE)) c = index[gb_pointer(first, second)];
    if (c) {
      write.bmp(c);
      i += 2;
    } else {
      write.replacement(errors);
      // An ASCII byte after a bad lead is a character of its own.
      i += second < 0x80 ? 1 : 2;
    }
  }
  output = write;
  error_count += errors;
}

// A string of `size` bytes whose content the caller writes next.
std::string uninitialised_string(std::size_t size) {
  std::string out;
  // The size asked for, not the one the callback is handed: g++ 12's library
  // hands it the grown capacity (at least 30 bytes), which would leave
  // uninitialised bytes at the end of a short text.
  out.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
  return out;
}

std::string decode_gbk_counting(std::string_view bytes, std::size_t& errors) {
  Utf8Counter counter;
  std::size_t ignored = 0;
  decode_gbk_into(bytes, counter, ignored);
  std::string out = uninitialised_string(counter.bytes());
  Utf8Writer write(out.data());
  decode_gbk_into(bytes, write, errors);
  return out;
}

std::string decode_utf16_counting(std::string_view bytes, bool big_endian, std::size_t& errors) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t units = bytes.size() / 2;
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  char32_t lead_surrogate = 0;
  for (std::size_t u = 0; u < units; ++u) {
    const unsigned char b0 = data[2 * u];
    const unsigned char b1 = data[2 * u + 1];
    const char32_t unit = big_endian ? (char32_t{b0} << 8 | b1) : (char32_t{b1} << 8 | b0);
    if (lead_surrogate) {
      const char32_t lead = lead_surrogate;
      lead_surrogate = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      // An unpaired lead surrogate is an error; the unit after it is read again.
      append_replacement(out, errors);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead_surrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      append_replacement(out, errors);
    } else {
      append_utf8(out, unit);
    }
  }
  // A dangling byte or lead surrogate at the end is one error.
  if (lead_surrogate || bytes.size() % 2 != 0) append_replacement(out, errors);
  return out;
}

// A large GBK text is decoded in parts on several threads. The parts end just
// after a line feed: 0x0A is never inside a GBK sequence (trail bytes are
// 0x30 and up), so each part decodes exactly as it would within the whole.
constexpr std::size_t kParallelDecodeFrom = std::size_t{4} << 20;
constexpr std::size_t kMaxDecodeThreads = 8;

std::vector<std::string_view> parts_at_line_ends(std::string_view bytes, std::size_t wanted) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t k = 1; k < wanted && start < bytes.size(); ++k) {
    const std::size_t line_feed = bytes.find('\n', std::max(start, bytes.size() * k / wanted));
    if (line_feed == std::string_view::npos) break;
    parts.push_back(bytes.substr(start, line_feed + 1 - start));
    start = line_feed + 1;
  }
  parts.push_back(bytes.substr(start));
  return parts;
}

// Sizes first, then every part is written at its own place in the one
// answer, so the text is never held twice.
std::string decode_gbk_in_parallel(std::string_view bytes, std::size_t& errors) {
  const std::size_t threads =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxDecodeThreads);
  if (bytes.size() < kParallelDecodeFrom || threads < 2) return decode_gbk_counting(bytes, errors);
  const std::vector<std::string_view> parts = parts_at_line_ends(bytes, threads);
  std::vector<std::size_t> sizes(parts.size(), 0);
  std::vector<std::size_t> part_errors(parts.size(), 0);
  const auto on_every_part = [&](const auto& work) {
    std::vector<std::jthread> workers;
    for (std::size_t i = 1; i < parts.size(); ++i) workers.emplace_back([&, i] { work(i); });
    work(0);
  };
  std::string out;
  try {
    on_every_part([&](std::size_t i) {
      Utf8Counter counter;
      std::size_t ignored = 0;
      decode_gbk_into(parts[i], counter, ignored);
      sizes[i] = counter.bytes();
    });
    std::vector<std::size_t> offsets(parts.size(), 0);
    for (std::size_t i = 1; i < parts.size(); ++i) offsets[i] = offsets[i - 1] + sizes[i - 1];
    out = uninitialised_string(offsets.back() + sizes.back());
    on_every_part([&](std::size_t i) {
      Utf8Writer write(out.data() + offsets[i]);
      decode_gbk_into(parts[i], write, part_errors[i]);
    });
  } catch (const std::system_error&) {
    // No thread to be had: one pass on this thread.
    errors = 0;
    return decode_gbk_counting(bytes, errors);
  }
  for (const std::size_t count : part_errors) errors += count;
  return out;
}

// A GBK text decoded a part at a time: parts of about kGbkPartBytes end just
// after a line feed (see parts_at_line_ends), and a part's text is at most
// three times its bytes (a lone byte may become U+FFFD, three bytes in UTF-8).
constexpr std::size_t kGbkPartBytes = 64 << 10;
// A longer text is decoded on a thread of its own, at most this many parts
// ahead of the one being taken.
constexpr std::size_t kGbkPartsAhead = 16;

std::size_t gbk_part_end(std::string_view bytes, std::size_t start) {
  if (bytes.size() - start <= kGbkPartBytes) return bytes.size();
  const std::size_t line_feed = bytes.find('\n', start + kGbkPartBytes - 1);
  return line_feed == std::string_view::npos ? bytes.size() : line_feed + 1;
}

// Decodes `part` into `buffer` (grown when too small); answers the text's length.
std::size_t decode_gbk_part(std::string_view part, std::string& buffer) {
  if (buffer.size() < part.size() * 3) buffer = uninitialised_string(part.size() * 3);
  Utf8Writer write(buffer.data());
  std::size_t errors = 0;
  decode_gbk_into(part, write, errors);
  return static_cast<std::size_t>(write.position() - buffer.data());
}

Status decode_gbk_in_parts_here(std::string_view bytes, const TextPartSink& take) {
  std::string buffer;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = gbk_part_end(bytes, start);
    const std::size_t length = decode_gbk_part(bytes.substr(start, end - start), buffer);
    QN_CHECK(take(std::string_view(buffer.data(), length)));
    start = end;
  }
  return {};
}

// Parts decoded on the decoding thread, waiting to be taken on the caller's;
// their buffers come back to be written again, so a long text costs a few
// buffers, not one per part.
class DecodedParts {
 public:
  struct Part {
    std::string buffer;
    std::size_t length = 0;
  };

  // The decoder's next buffer, once fewer than kGbkPartsAhead parts wait;
  // none when the taker has stopped.
  std::optional<std::string> buffer_to_fill() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ready_.size() < kGbkPartsAhead || stopped_; });
    if (stopped_) return std::nullopt;
    if (spare_.empty()) return std::string();
    std::string buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
  }
  void put(Part part) {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(part));
    changed_.notify_all();
  }
  void finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }

  // The next part, handing back the buffer of the one before; none after
  // the last.
  std::optional<Part> next(Part done_with) {
    std::unique_lock lock(mutex_);
    if (!done_with.buffer.empty()) spare_.push_back(std::move(done_with.buffer));
    changed_.wait(lock, [&] { return !ready_.empty() || finished_; });
    if (ready_.empty()) return std::nullopt;
    Part part = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return part;
  }
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Part> ready_;
  std::vector<std::string> spare_;
  bool finished_ = false;
  bool stopped_ = false;
};

// The decoding runs one thread ahead of `take`, which thus works on one part
// while the next ones are decoded.
Status decode_gbk_in_parts(std::string_view bytes, const TextPartSink& take) {
  if (bytes.size() <= 2 * kGbkPartBytes) return decode_gbk_in_parts_here(bytes, take);
  DecodedParts parts;
  std::optional<std::jthread> decoder;
  try {
    decoder.emplace([&] {
      for (std::size_t start = 0; start < bytes.size();) {
        std::optional<std::string> buffer = parts.buffer_to_fill();
        if (!buffer) break;
        const std::size_t end = gbk_part_end(bytes, start);
        const std::size_t length = decode_gbk_part(bytes.substr(start, end - start), *buffer);
        parts.put({std::move(*buffer), length});
        start = end;
      }
      parts.finish();
    });
  } catch (const std::system_error&) {
    return decode_gbk_in_parts_here(bytes, take);  // no thread to be had
  }
  DecodedParts::Part current;
  Status outcome;
  while (std::optional<DecodedParts::Part> next = parts.next(std::move(current))) {
    current = std::move(*next);
    outcome = take(std::string_view(current.buffer.data(), current.length));
    if (!outcome) break;
  }
  parts.stop();
  return outcome;  // the decoder is joined first (declared after the parts)
}

}  // namespace

std::string decode_gbk(std::string_view bytes) {
  std::size_t errors = 0;
  return decode_gbk_in_parallel(bytes, errors);
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::size_t errors = 0;
  return decode_utf16_counting(bytes, big_endian, errors);
}

std::optional<std::string> decode_gbk_strict(std::string_view bytes) {
  std::size_t errors = 0;
  std::string text = decode_gbk_in_parallel(bytes, errors);
  if (errors != 0) return std::nullopt;
  return text;
}

std::optional<std::string> decode_utf16_strict(std::string_view bytes, bool big_endian) {
  std::size_t errors = 0;
  std::string text = decode_utf16_counting(bytes, big_endian, errors);
  if (errors != 0) return std::nullopt;
  return text;
}

std::string decode_text_any_encoding(std::string_view bytes) {
  const EncodedText encoded = recognise_encoding(bytes);
  switch (encoded.encoding) {
    case Encoding::Utf8:
      return std::string(encoded.bytes);
    case Encoding::BrokenUtf8:
      return to_valid_utf8(encoded.bytes);
    case Encoding::Utf16Le:
      return decode_utf16(encoded.bytes, false);
    case Encoding::Utf16Be:
      return decode_utf16(encoded.bytes, true);
    case Encoding::Gbk:
      break;
  }
  return decode_gbk(encoded.bytes);
}

Status decode_text_any_encoding_in_parts(std::string_view bytes, const TextPartSink& take) {
  const EncodedText encoded = recognise_encoding(bytes);
  switch (encoded.encoding) {
    case Encoding::Utf8:
      return take(encoded.bytes);
    case Encoding::Gbk:
      return decode_gbk_in_parts(encoded.bytes, take);
    default:
      return take(decode_text_any_encoding(bytes));
  }
}

Result<std::string> read_text_file_any_encoding(const std::filesystem::path& path) {
  QN_TRY(std::string bytes, read_file_bytes(path));
  return decode_text_any_encoding(bytes);
}

}  // namespace quarnelle
