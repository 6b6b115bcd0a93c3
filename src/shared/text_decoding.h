#pragma once
// Turning text files of unknown encoding into UTF-8 without asking the user:
// novels and their metadata arrive as UTF-8 (with or without byte-order mark),
// UTF-16 with a byte-order mark, or the legacy Chinese encoding GBK.
//
// Contract of `decode_text_any_encoding`:
//   1. a leading UTF-8 byte-order mark EF BB BF is dropped;
//   2. when the rest is valid UTF-8 it is the text, unchanged;
//   3. otherwise the encoding is named by a byte-order mark at the start of the
//      rest (EF BB BF: UTF-8, FF FE: UTF-16LE, FE FF: UTF-16BE; the mark is
//      skipped), else it is GBK; the bytes are decoded the way the WHATWG
//      Encoding Standard decoders do, every malformed sequence becoming U+FFFD.
// Decoding never fails and always answers valid UTF-8.
//
// Thread-safety: pure functions; the GBK table is built once, thread-safely.
// A GBK text of 4 MiB or more is decoded in parts on a few threads of its own
// (the answer is the same as in one pass).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shared/app_error.h"

namespace quarnelle {

std::string decode_text_any_encoding(std::string_view bytes);

// The same text handed to `take` in consecutive parts that each end just
// after a line feed, except the last: a GBK text is decoded a part at a time
// into a few small buffers (a long one on a thread of its own, a few parts
// ahead of `take`), so its first lines are ready at once and the whole
// decoded text is never held; a text in another encoding comes as one part.
// `take` runs on the caller's thread; a part is valid only during its call;
// an error answered by `take` ends the decoding and is answered.
using TextPartSink = std::function<Status(std::string_view)>;
Status decode_text_any_encoding_in_parts(std::string_view bytes, const TextPartSink& take);

// Reads the whole file and decodes it as above. Only reading can fail: an Io
// error with the system's message.
Result<std::string> read_text_file_any_encoding(const std::filesystem::path& path);

// The single decoders, exposed for callers that know the encoding.
std::string decode_gbk(std::string_view bytes);
std::string decode_utf16(std::string_view bytes, bool big_endian);

// The same decoders without replacement: none when any sequence is malformed
// (imports that must tell a text file from anything else).
std::optional<std::string> decode_gbk_strict(std::string_view bytes);
std::optional<std::string> decode_utf16_strict(std::string_view bytes, bool big_endian);

}  // namespace quarnelle
