#pragma once
// The results of the JSON record decoding kit.
//
// A decoder answers the value, or the detail text of its first failure
// ("missing field \"name\"", "invalid type: integer `3`, expected a string").
// The detail says what is wrong with the value only; whoever called the
// decoder adds where the value came from (a command names its argument key
// and command, an RPC tool its own parameter).
//
// An input record T becomes decodable by declaring, beside T and in T's
// namespace,
//   DecodeResult<T> decode_record(const nlohmann::ordered_json& value, RecordTag<T>);
// and defining it with RecordReader (record_reader.h). This header is all a
// record's header needs for that declaration.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace quarnelle {

template <class T>
using DecodeResult = std::expected<T, std::string>;

// Selects the decoder of T by overload; carries no data.
template <class T>
struct RecordTag {};

}  // namespace quarnelle
