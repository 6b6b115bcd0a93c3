/*
 * Translates between the image request and answer structs and vendor JSON. Two builders turn an
 * ImageGenRequest into the body of each request style, leaving out optional keys that have no
 * value. In the other direction, decode_vendor_answer parses the text and hands it to the
 * decode_record overload chosen by the record tag, and the nested lists and objects are read
 * through the overloads of their own types. Nothing is kept between calls.
 */
#include "brenlow/media/image_wire.h"

#include <fmt/format.h>

#include "shared/json_decode/record_reader.h"
#include "shared/plain_json.h"

namespace quarnelle::brenlow {
namespace {

// Lists read leniently about absence: a missing or null list is empty.
template <class T>
void read_list(RecordReader& reader, std::string_view field, std::vector<T>& out) {
  // Reading through an optional vector is what accepts a missing or null key: `list` stays empty
  // and `out` keeps its default. A present list replaces `out` as a whole.
  std::optional<std::vector<T>> list;
  reader.optional(field, list);
  if (list) out = std::move(*list);
}

}  // namespace

nlohmann::ordered_json openai_image_request_body(const ImageGenRequest& request, const std::string& model) {
  nlohmann::ordered_json body;
  // ordered_json keeps insertion order, so the order of these assignments is the order of the keys
  // sent.
  body["model"] = model;
  body["prompt"] = request.prompt;
  if (!request.negative_prompt.empty()) body["negative_prompt"] = request.negative_prompt;
  body["image_size"] = request.size;
  body["batch_size"] = 1;
  // Tests for presence, not value, so a seed of 0 is sent too.
  if (request.seed) body["seed"] = *request.seed;
  // The type of "image" depends on the count: one reference gives a plain string, two give an
  // array of two strings, and none leaves the key out.
  if (request.reference_images.size() == 1) {
    body["image"] = request.reference_images.front();
  } else if (request.reference_images.size() > 1) {
    body["image"] = request.reference_images;
  }
  return body;
}

nlohmann::ordered_json dashscope_image_request_body(const ImageGenRequest& request, const std::string& model) {
  nlohmann::ordered_json input;
  input["prompt"] = request.prompt;
  if (!request.negative_prompt.empty()) input["negative_prompt"] = request.negative_prompt;
  // DashScope separates width and height with "*", so "720x1280" is sent as "720*1280". The change
  // is made on a copy, and the request keeps its form.
  std::string size = request.size;
  for (char& c : size)
    if (c == 'x' || c == 'X') c = '*';
  nlohmann::ordered_json parameters;
  parameters["size"] = size;
  parameters["n"] = 1;
  if (request.seed) parameters["seed"] = *request.seed;
  nlohmann::ordered_json body;
  body["model"] = model;
  body["input"] = std::move(input);
  body["parameters"] = std::move(parameters);
  return body;
}

// The unnamed tag only selects the overload; the decoders share the same JSON parameter and could
// not be told apart without it.
DecodeResult<ImageItem> decode_record(const nlohmann::ordered_json& value, RecordTag<ImageItem>) {
  RecordReader reader(value, "ImageItem");
  ImageItem item;
  reader.optional("url", item.url);
  reader.optional("b64_json", item.b64_json);
  return reader.finish(std::move(item));
}

DecodeResult<ImageResponse> decode_record(const nlohmann::ordered_json& value, RecordTag<ImageResponse>) {
  RecordReader reader(value, "ImageResponse");
  ImageResponse response;
  read_list(reader, "data", response.data);
  read_list(reader, "images", response.images);
  reader.optional("seed", response.seed);
  return reader.finish(std::move(response));
}

DecodeResult<DashImageItem> decode_record(const nlohmann::ordered_json& value, RecordTag<DashImageItem>) {
  RecordReader reader(value, "DashImageItem");
  DashImageItem item;
  reader.optional("url", item.url);
  return reader.finish(std::move(item));
}

DecodeResult<DashImageOutput> decode_record(const nlohmann::ordered_json& value, RecordTag<DashImageOutput>) {
  RecordReader reader(value, "DashImageOutput");
  DashImageOutput output;
  reader.optional("task_id", output.task_id);
  reader.optional("task_status", output.task_status);
  read_list(reader, "results", output.results);
  reader.optional("message", output.message);
  return reader.finish(std::move(output));
}

DecodeResult<DashImageResponse> decode_record(const nlohmann::ordered_json& value, RecordTag<DashImageResponse>) {
  RecordReader reader(value, "DashImageResponse");
  DashImageResponse response;
  reader.optional("output", response.output);
  reader.optional("message", response.message);
  return reader.finish(std::move(response));
}

template <class T>
DecodeResult<T> decode_vendor_answer(std::string_view text) {
  // Text that is not JSON and JSON that does not fit T fail with the same prefix, so callers can
  // put either detail after their own message.
  auto parsed = parse_plain_json(text);
  if (!parsed) return std::unexpected(std::string("error decoding response body: expected a JSON value"));
  auto decoded = decode_record(*parsed, RecordTag<T>{});
  if (!decoded) return std::unexpected(fmt::format("error decoding response body: {}", decoded.error()));
  return decoded;
}

// The template body lives in this source file, so other files can link only to the instantiations
// listed here; a new answer type needs its own line.
template DecodeResult<ImageResponse> decode_vendor_answer<ImageResponse>(std::string_view);
template DecodeResult<DashImageResponse> decode_vendor_answer<DashImageResponse>(std::string_view);

}  // namespace quarnelle::brenlow
