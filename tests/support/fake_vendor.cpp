#include "support/fake_vendor.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include <httplib.h>

#include "shared/base64.h"
#include "support/fake_vendor_speech.h"
#include "support/fake_vendor_video.h"

namespace quarnelle::testing {
namespace {

using Json = nlohmann::ordered_json;

// A held body gives up on its own after this long, so a forgotten hold can
// never hang a test run.
constexpr auto hold_limit = std::chrono::seconds(30);

// libcurl takes a proxy from the environment when the client names none; on a
// machine with http_proxy set, requests for the fake on 127.0.0.1 would go to
// that proxy instead. Cleared before main, while the test has one thread.
[[maybe_unused]] const bool proxy_environment_cleared = [] {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    ::unsetenv(name);
  return true;
}();

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string sse(const Json& payload) { return "data: " + payload.dump() + "\n\n"; }

std::string sse_event(const std::string& name, const Json& payload) {
  return "event: " + name + "\ndata: " + payload.dump() + "\n\n";
}

// The start of the UTF-8 character that holds byte `at` (or `at` itself).
std::size_t character_start(const std::string& text, std::size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

std::vector<std::string> split_reply(const std::string& text) {
  // Three pieces so that default streams exercise several deltas; cut between
  // characters, since each piece travels as a JSON string of its own.
  if (text.size() < 3) return {text};
  std::size_t first = character_start(text, text.size() / 3);
  std::size_t second = character_start(text, 2 * text.size() / 3);
  std::vector<std::string> pieces;
  for (auto [from, to] : {std::pair{std::size_t{0}, first}, std::pair{first, second}, std::pair{second, text.size()}})
    if (to > from) pieces.push_back(text.substr(from, to - from));
  return pieces;
}

}  // namespace

// ---- RecordedRequest ----

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  std::string wanted = lower(std::string(name));
  for (const auto& [key, value] : headers)
    if (key == wanted) return value;
  return std::nullopt;
}

Json RecordedRequest::json() const { return Json::parse(body); }

std::vector<std::string> RecordedRequest::json_keys() const {
  std::vector<std::string> keys;
  Json parsed = json();
  for (const auto& item : parsed.items()) keys.push_back(item.key());
  return keys;
}

// ---- ScriptedAnswer ----

ScriptedAnswer ScriptedAnswer::json(int status, const Json& body) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.steps.push_back({AnswerStep::Kind::Bytes, body.dump(), {}});
  return answer;
}

ScriptedAnswer ScriptedAnswer::text(int status, std::string body, std::string content_type) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.content_type = std::move(content_type);
  answer.steps.push_back({AnswerStep::Kind::Bytes, std::move(body), {}});
  return answer;
}

ScriptedAnswer ScriptedAnswer::stream(std::vector<std::string> chunks) {
  ScriptedAnswer answer;
  answer.content_type = "text/event-stream";
  answer.chunked = true;
  for (auto& c : chunks) answer.steps.push_back({AnswerStep::Kind::Bytes, std::move(c), {}});
  return answer;
}

ScriptedAnswer ScriptedAnswer::redirect(int status, std::string location) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.content_type = "text/plain";
  answer.headers.emplace_back("Location", std::move(location));
  return answer;
}

ScriptedAnswer& ScriptedAnswer::chunk(std::string bytes) {
  steps.push_back({AnswerStep::Kind::Bytes, std::move(bytes), {}});
  return *this;
}

ScriptedAnswer& ScriptedAnswer::pause(std::chrono::milliseconds duration) {
  chunked = true;
  steps.push_back({AnswerStep::Kind::Pause, {}, duration});
  return *this;
}

ScriptedAnswer& ScriptedAnswer::hold() {
  chunked = true;
  steps.push_back({AnswerStep::Kind::Hold, {}, {}});
  return *this;
}

ScriptedAnswer& ScriptedAnswer::hold_before_head() {
  hold_head = true;
  return *this;
}

ScriptedAnswer& ScriptedAnswer::cut_off() {
  chunked = true;
  steps.push_back({AnswerStep::Kind::CutOff, {}, {}});
  return *this;
}

ScriptedAnswer& ScriptedAnswer::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

ScriptedAnswer& ScriptedAnswer::on_path(std::string suffix) {
  path_suffix = std::move(suffix);
  return *this;
}

// ---- FakeVendor ----

struct FakeVendor::Impl {
  httplib::Server server;
  std::thread listener;
  mutable std::mutex lock;
  std::condition_variable hold_released;
  std::uint64_t release_generation = 0;
  bool stopping = false;
  std::deque<ScriptedAnswer> queue;
  std::vector<RecordedRequest> recorded;
  std::string default_reply = "你好，这是测试回复。";
  std::vector<std::string> models = {"fake-chat-1", "fake-embedding-1"};
  std::string image = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(2040, 'p');
  std::string image_type = "image/png";
  ImageDelivery delivery = ImageDelivery::Base64;
  std::optional<std::int64_t> image_seed;
  int task_running_polls = 1;
  int tasks_created = 0;
  std::map<std::string, int> task_queries;
  FakeVideoProtocols video;
  FakeSpeechProtocols speech;
  int port = 0;

  void handle(const httplib::Request& request, httplib::Response& response) {
    record(request);
    if (auto answer = take_answer(request.path)) {
      play(std::move(*answer), response);
      return;
    }
    play(default_answer(request), response);
  }

  void record(const httplib::Request& request) {
    RecordedRequest entry;
    entry.method = request.method;
    entry.path = request.path;
    auto question = request.target.find('?');
    if (question != std::string::npos) entry.query = request.target.substr(question + 1);
    for (const auto& [name, value] : request.headers) {
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
        continue;  // added by the server library, not sent by the client
      entry.headers.emplace_back(lower(name), value);
    }
    entry.body = request.body;
    std::lock_guard guard(lock);
    recorded.push_back(std::move(entry));
  }

  std::optional<ScriptedAnswer> take_answer(const std::string& path) {
    std::lock_guard guard(lock);
    for (auto it = queue.begin(); it != queue.end(); ++it) {
      if (it->path_suffix && !path.ends_with(*it->path_suffix)) continue;
      ScriptedAnswer answer = std::move(*it);
      queue.erase(it);
      return answer;
    }
    return std::nullopt;
  }

  ScriptedAnswer default_answer(const httplib::Request& request) {
    std::string reply;
    std::vector<std::string> model_ids;
    {
      std::lock_guard guard(lock);
      reply = default_reply;
      model_ids = models;
    }
    Json body = Json::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
    bool stream = body.is_object() && body.contains("stream") && body["stream"] == true;
    if (request.method == "POST" && request.path.ends_with("/chat/completions"))
      return stream ? ScriptedAnswer::stream(openai_stream_chunks(split_reply(reply)))
                    : ScriptedAnswer::json(200, openai_chat_body(reply));
    if (request.method == "POST" && request.path.ends_with("/messages"))
      return stream ? ScriptedAnswer::stream(anthropic_stream_chunks(split_reply(reply)))
                    : ScriptedAnswer::json(200, anthropic_message_body(reply));
    if (request.method == "GET" && request.path.ends_with("/models"))
      return ScriptedAnswer::json(200, models_body(model_ids));
    auto question = request.target.find('?');
    const std::string query = question == std::string::npos ? std::string() : request.target.substr(question + 1);
    if (auto clip = video.answer(request.method, request.path, query, request.body, own_url("")))
      return std::move(*clip);
    if (auto spoken = speech.answer(request.method, request.path, request.body)) return std::move(*spoken);
    if (auto picture = image_answer(request)) return std::move(*picture);
    return ScriptedAnswer::json(404, openai_error_body("Not found: " + request.path, "not_found"));
  }

  std::string own_url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

  std::optional<ScriptedAnswer> image_answer(const httplib::Request& request) {
    std::lock_guard guard(lock);
    const std::string& path = request.path;
    if (request.method == "POST" && path.ends_with("/images/generations")) {
      Json item = delivery == ImageDelivery::Base64 ? Json{{"b64_json", base64_encode(image)}}
                                                    : Json{{"url", own_url("/files/picture.png")}};
      Json body{{"data", Json::array({item})}};
      if (image_seed) body["seed"] = *image_seed;
      return ScriptedAnswer::json(200, body);
    }
    if (request.method == "POST" && path.ends_with("/services/aigc/text2image/image-synthesis")) {
      std::string id = "task-" + std::to_string(++tasks_created);
      return ScriptedAnswer::json(
          200, Json{{"output", Json{{"task_id", id}, {"task_status", "PENDING"}}}, {"request_id", "req-" + id}});
    }
    if (request.method == "GET" && path.find("/tasks/") != std::string::npos) {
      std::string id = path.substr(path.rfind('/') + 1);
      int seen = ++task_queries[id];
      if (seen <= task_running_polls)
        return ScriptedAnswer::json(200, Json{{"output", Json{{"task_id", id}, {"task_status", "RUNNING"}}}});
      Json results = Json::array({Json{{"url", own_url("/files/" + id + ".png")}}});
      return ScriptedAnswer::json(
          200, Json{{"output", Json{{"task_id", id}, {"task_status", "SUCCEEDED"}, {"results", results}}}});
    }
    if (request.method == "GET" && path.find("/files/") != std::string::npos)
      return ScriptedAnswer::text(200, image, image_type);
    return std::nullopt;
  }

  // Waits until holds are released or the vendor stops; false when stopping.
  bool wait_for_release() {
    std::unique_lock guard(lock);
    std::uint64_t generation = release_generation;
    hold_released.wait_for(guard, hold_limit, [&] { return stopping || release_generation != generation; });
    return !stopping;
  }

  void play(ScriptedAnswer answer, httplib::Response& response) {
    if (answer.hold_head) wait_for_release();
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    if (!answer.chunked) {
      std::string body;
      for (const auto& step : answer.steps)
        if (step.kind == AnswerStep::Kind::Bytes) body += step.bytes;
      response.set_content(body, answer.content_type);
      return;
    }
    auto steps = std::make_shared<std::vector<AnswerStep>>(std::move(answer.steps));
    response.set_chunked_content_provider(
        answer.content_type, [this, steps](std::size_t, httplib::DataSink& sink) {
          for (const auto& step : *steps) {
            switch (step.kind) {
              case AnswerStep::Kind::Bytes:
                if (!sink.write(step.bytes.data(), step.bytes.size())) return false;
                break;
              case AnswerStep::Kind::Pause: std::this_thread::sleep_for(step.pause); break;
              case AnswerStep::Kind::Hold:
                if (!wait_for_release()) return false;
                break;
              case AnswerStep::Kind::CutOff: return false;  // drop the connection mid-body
            }
          }
          sink.done();
          return true;
        });
  }
};

FakeVendor::FakeVendor() : impl_(std::make_unique<Impl>()) {
  auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    impl_->handle(request, response);
  };
  impl_->server.Get(".*", handler);
  impl_->server.Post(".*", handler);
  impl_->server.Put(".*", handler);
  impl_->server.Delete(".*", handler);
  impl_->server.Patch(".*", handler);
  port_ = impl_->server.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake vendor: cannot bind 127.0.0.1");
  impl_->port = port_;
  impl_->listener = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeVendor::~FakeVendor() {
  {
    std::lock_guard guard(impl_->lock);
    impl_->stopping = true;
  }
  impl_->hold_released.notify_all();
  impl_->server.stop();
  if (impl_->listener.joinable()) impl_->listener.join();
}

std::string FakeVendor::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void FakeVendor::enqueue(ScriptedAnswer answer) {
  std::lock_guard guard(impl_->lock);
  impl_->queue.push_back(std::move(answer));
}

void FakeVendor::set_default_reply(std::string text) {
  std::lock_guard guard(impl_->lock);
  impl_->default_reply = std::move(text);
}

void FakeVendor::set_models(std::vector<std::string> ids) {
  std::lock_guard guard(impl_->lock);
  impl_->models = std::move(ids);
}

void FakeVendor::set_image(std::string bytes, std::string content_type) {
  std::lock_guard guard(impl_->lock);
  impl_->image = std::move(bytes);
  impl_->image_type = std::move(content_type);
}

void FakeVendor::set_image_delivery(ImageDelivery delivery) {
  std::lock_guard guard(impl_->lock);
  impl_->delivery = delivery;
}

void FakeVendor::set_image_seed(std::optional<std::int64_t> seed) {
  std::lock_guard guard(impl_->lock);
  impl_->image_seed = seed;
}

void FakeVendor::set_task_running_polls(int polls) {
  std::lock_guard guard(impl_->lock);
  impl_->task_running_polls = polls;
}

void FakeVendor::set_video(std::string bytes) { impl_->video.set_clip(std::move(bytes)); }

void FakeVendor::set_video_running_polls(int polls) { impl_->video.set_running_polls(polls); }

void FakeVendor::set_speech_audio(std::string bytes) { impl_->speech.set_audio(std::move(bytes)); }

int FakeVendor::video_queries(const std::string& task_id) const { return impl_->video.queries_of(task_id); }

std::vector<RecordedRequest> FakeVendor::requests() const {
  std::lock_guard guard(impl_->lock);
  return impl_->recorded;
}

RecordedRequest FakeVendor::last_request() const {
  std::lock_guard guard(impl_->lock);
  if (impl_->recorded.empty()) throw std::runtime_error("fake vendor: no request recorded");
  return impl_->recorded.back();
}

std::size_t FakeVendor::request_count() const {
  std::lock_guard guard(impl_->lock);
  return impl_->recorded.size();
}

void FakeVendor::clear_requests() {
  std::lock_guard guard(impl_->lock);
  impl_->recorded.clear();
}

void FakeVendor::release_holds() {
  {
    std::lock_guard guard(impl_->lock);
    ++impl_->release_generation;
  }
  impl_->hold_released.notify_all();
}

// ---- Protocol bodies ----

Json openai_chat_body(const std::string& text, const std::string& model) {
  return Json{{"id", "chatcmpl-fake"},
              {"object", "chat.completion"},
              {"created", 1700000000},
              {"model", model},
              {"choices", Json::array({Json{{"index", 0},
                                            {"message", Json{{"role", "assistant"}, {"content", text}}},
                                            {"finish_reason", "stop"}}})},
              {"usage", Json{{"prompt_tokens", 10}, {"completion_tokens", 5}, {"total_tokens", 15}}}};
}

std::vector<std::string> openai_stream_chunks(const std::vector<std::string>& pieces,
                                              std::optional<std::string> finish_reason, bool done_marker) {
  std::vector<std::string> chunks;
  auto chunk = [](Json delta, Json finish) {
    return Json{{"id", "chatcmpl-fake"},
                {"object", "chat.completion.chunk"},
                {"model", "fake-model"},
                {"choices", Json::array({Json{{"index", 0}, {"delta", std::move(delta)}, {"finish_reason", finish}}})}};
  };
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Json delta = i == 0 ? Json{{"role", "assistant"}, {"content", pieces[i]}} : Json{{"content", pieces[i]}};
    chunks.push_back(sse(chunk(std::move(delta), nullptr)));
  }
  if (finish_reason) chunks.push_back(sse(chunk(Json::object(), *finish_reason)));
  if (done_marker) chunks.push_back("data: [DONE]\n\n");
  return chunks;
}

Json openai_error_body(const std::string& message, const std::string& type) {
  return Json{{"error", Json{{"message", message}, {"type", type}, {"code", nullptr}}}};
}

Json anthropic_message_body(const std::string& text, const std::string& model) {
  return Json{{"id", "msg_fake"},
              {"type", "message"},
              {"role", "assistant"},
              {"model", model},
              {"content", Json::array({Json{{"type", "text"}, {"text", text}}})},
              {"stop_reason", "end_turn"},
              {"usage", Json{{"input_tokens", 10}, {"output_tokens", 5}}}};
}

std::vector<std::string> anthropic_stream_chunks(const std::vector<std::string>& pieces,
                                                 std::optional<std::string> stop_reason, bool stop_event) {
  std::vector<std::string> chunks;
  chunks.push_back(sse_event(
      "message_start",
      Json{{"type", "message_start"},
           {"message", Json{{"id", "msg_fake"}, {"type", "message"}, {"role", "assistant"}, {"model", "fake-claude"},
                            {"content", Json::array()}, {"usage", Json{{"input_tokens", 10}, {"output_tokens", 1}}}}}}));
  chunks.push_back(sse_event("content_block_start", Json{{"type", "content_block_start"},
                                                         {"index", 0},
                                                         {"content_block", Json{{"type", "text"}, {"text", ""}}}}));
  for (const auto& piece : pieces)
    chunks.push_back(sse_event("content_block_delta",
                               Json{{"type", "content_block_delta"},
                                    {"index", 0},
                                    {"delta", Json{{"type", "text_delta"}, {"text", piece}}}}));
  chunks.push_back(sse_event("content_block_stop", Json{{"type", "content_block_stop"}, {"index", 0}}));
  if (stop_reason)
    chunks.push_back(sse_event("message_delta", Json{{"type", "message_delta"},
                                                     {"delta", Json{{"stop_reason", *stop_reason}}},
                                                     {"usage", Json{{"output_tokens", 5}}}}));
  if (stop_event) chunks.push_back(sse_event("message_stop", Json{{"type", "message_stop"}}));
  return chunks;
}

Json anthropic_error_body(const std::string& type, const std::string& message) {
  return Json{{"type", "error"}, {"error", Json{{"type", type}, {"message", message}}}};
}

Json models_body(const std::vector<std::string>& ids) {
  Json data = Json::array();
  for (const auto& id : ids) data.push_back(Json{{"id", id}, {"object", "model"}, {"owned_by", "fake"}});
  return Json{{"object", "list"}, {"data", std::move(data)}};
}

}  // namespace quarnelle::testing
