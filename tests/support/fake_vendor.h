#pragma once
// FakeVendor: a scriptable AI vendor on 127.0.0.1 for tests (never the internet).
//
// What it speaks by default (when no queued answer applies):
//   POST …/chat/completions  OpenAI-style chat completion; with "stream": true in
//                            the body an event stream of chunks ending in [DONE].
//   POST …/messages          Anthropic-style message; with "stream": true the
//                            message_start … message_stop event sequence.
//   GET  …/models            {"object":"list","data":[{"id":…},…]}.
//   POST …/images/generations  OpenAI-style text-to-image: {"data":[{"b64_json":…}]}
//                            with the picture (`set_image`) inline, or
//                            {"data":[{"url":…/files/picture.<ext>}]} when the
//                            delivery is `ImageDelivery::Url`; "seed" added
//                            when one is set.
//   POST …/services/aigc/text2image/image-synthesis  DashScope task creation:
//                            {"output":{"task_id":"task-<n>","task_status":"PENDING"}}.
//   GET  …/tasks/<id>        DashScope status: "RUNNING" for the first
//                            `set_task_running_polls` queries of that task,
//                            then "SUCCEEDED" with results [{"url":…/files/<id>.png}].
//   GET  …/files/<name>      the picture's bytes with its content type.
//   the six image-to-video protocols and the clip download of
//                            fake_vendor_video.h (`set_video`,
//                            `set_video_running_polls`).
//   the speech protocols of fake_vendor_speech.h (`set_speech_audio`).
//   anything else            404 with an OpenAI-style error body.
// The default reply text is set with `set_default_reply`, the model list with
// `set_models`.
//
// Scripting: `enqueue(answer)` queues a `ScriptedAnswer`; every request takes
// the first queued answer whose path filter matches (no filter matches every
// path), in FIFO order. An answer has a status, headers and body steps: bytes
// (each one flushed as its own HTTP chunk when the answer is chunked), pauses,
// a hold (the body stops until `release_holds()` or the vendor is destroyed;
// use it with a short client read time-out to test stalls; `hold_before_head`
// stalls before the status line) and a cut-off (the
// connection is dropped without the terminating chunk).
//
// Recording: every request is kept in arrival order with its method, path,
// query, headers (names lower-cased) and raw body; `RecordedRequest::json()`
// parses the body keeping the member order, so tests can compare key order.
//
// Typical use:
//   FakeVendor vendor;
//   vendor.enqueue(ScriptedAnswer::json(429, openai_error_body("slow down")));
//   vendor.enqueue(ScriptedAnswer::stream(openai_stream_chunks({"Hel", "lo"})));
//   ... call code under test with vendor.url("/v1") ...
//   EXPECT_EQ(vendor.requests().size(), 2u);
//
// Thread-safety: all members may be called from any thread while requests run.
// Each request is answered on a thread of its own; the destructor releases
// holds and stops the server.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace quarnelle::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string query;  // raw "a=1&b=2", empty when none
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;

  // First value of a header (name compared in lower case), or none.
  std::optional<std::string> header(std::string_view name) const;
  // The body parsed with members in the order received (throws on bad JSON).
  nlohmann::ordered_json json() const;
  // Top-level member names of the JSON body, in order.
  std::vector<std::string> json_keys() const;
};

// A read time-out for tests where the head must arrive first and the body
// then stalls (a held answer): long enough that a loaded machine still
// delivers the head in time, so the stall is what times out.
inline constexpr std::chrono::milliseconds kStalledBodyReadTimeout{3000};

struct AnswerStep {
  enum class Kind { Bytes, Pause, Hold, CutOff };
  Kind kind = Kind::Bytes;
  std::string bytes;
  std::chrono::milliseconds pause{0};
};

struct ScriptedAnswer {
  int status = 200;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<AnswerStep> steps;
  // Chunked transfer encoding, one HTTP chunk per Bytes step; otherwise the
  // Bytes steps are sent as one body with a Content-Length.
  bool chunked = false;
  // Only a request whose path ends with this text takes the answer.
  std::optional<std::string> path_suffix;
  // Nothing, not even the status line, is sent until holds are released.
  bool hold_head = false;

  static ScriptedAnswer json(int status, const nlohmann::ordered_json& body);
  static ScriptedAnswer text(int status, std::string body, std::string content_type = "text/plain");
  // A chunked text/event-stream body, one chunk per entry.
  static ScriptedAnswer stream(std::vector<std::string> chunks);
  // A redirect to `location` (absolute or relative).
  static ScriptedAnswer redirect(int status, std::string location);

  ScriptedAnswer& chunk(std::string bytes);
  ScriptedAnswer& pause(std::chrono::milliseconds duration);
  ScriptedAnswer& hold();
  ScriptedAnswer& hold_before_head();
  ScriptedAnswer& cut_off();
  ScriptedAnswer& header(std::string name, std::string value);
  ScriptedAnswer& on_path(std::string suffix);
};

// How the OpenAI-style image answer carries the picture.
enum class ImageDelivery { Base64, Url };

class FakeVendor {
 public:
  FakeVendor();
  ~FakeVendor();
  FakeVendor(const FakeVendor&) = delete;
  FakeVendor& operator=(const FakeVendor&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "") const;

  void enqueue(ScriptedAnswer answer);
  void set_default_reply(std::string text);
  void set_models(std::vector<std::string> ids);

  // The picture of the image protocols (default: 2048 bytes that start with
  // the PNG signature, enough for a vendor check but not decodable).
  void set_image(std::string bytes, std::string content_type = "image/png");
  void set_image_delivery(ImageDelivery delivery);
  void set_image_seed(std::optional<std::int64_t> seed);
  void set_task_running_polls(int polls);

  // The clip served at …/clips/<id>.mp4 (default: a small MP4 box header
  // followed by filler bytes) and how many status queries of each video task
  // answer "running" before it succeeds (default 1).
  void set_video(std::string bytes);
  void set_video_running_polls(int polls);
  // The audio the speech protocols answer with.
  void set_speech_audio(std::string bytes);
  // Status queries seen so far for a video task id.
  int video_queries(const std::string& task_id) const;

  std::vector<RecordedRequest> requests() const;
  RecordedRequest last_request() const;  // throws when none
  std::size_t request_count() const;
  void clear_requests();

  // Lets every held answer go on.
  void release_holds();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// ---- Protocol bodies the fake vendor (and tests) use ----

// {"id","object":"chat.completion","created","model","choices":[{"index":0,
//  "message":{"role":"assistant","content":text},"finish_reason":"stop"}],"usage"}.
nlohmann::ordered_json openai_chat_body(const std::string& text, const std::string& model = "fake-model");
// "data: {chunk}\n\n" per piece, a last chunk with `finish_reason` (none: left
// out), then "data: [DONE]\n\n" when `done_marker`.
std::vector<std::string> openai_stream_chunks(const std::vector<std::string>& pieces,
                                              std::optional<std::string> finish_reason = "stop",
                                              bool done_marker = true);
// {"error":{"message","type","code"}}.
nlohmann::ordered_json openai_error_body(const std::string& message, const std::string& type = "invalid_request_error");

// {"id","type":"message","role":"assistant","model","content":[{"type":"text","text"}],
//  "stop_reason":"end_turn","usage"}.
nlohmann::ordered_json anthropic_message_body(const std::string& text, const std::string& model = "fake-claude");
// "event: …\ndata: {…}\n\n" for message_start, content_block_start, one
// content_block_delta per piece, content_block_stop, message_delta (with
// `stop_reason` unless none) and message_stop (when `stop_event`).
std::vector<std::string> anthropic_stream_chunks(const std::vector<std::string>& pieces,
                                                 std::optional<std::string> stop_reason = "end_turn",
                                                 bool stop_event = true);
// {"type":"error","error":{"type","message"}}.
nlohmann::ordered_json anthropic_error_body(const std::string& type, const std::string& message);

// {"object":"list","data":[{"id","object":"model","owned_by":"fake"},…]}.
nlohmann::ordered_json models_body(const std::vector<std::string>& ids);

}  // namespace quarnelle::testing
