#include "support/fake_vendor_video.h"

namespace quarnelle::testing {
namespace {

using Json = nlohmann::ordered_json;

std::string after_last_slash(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string query_value(const std::string& query, const std::string& key) {
  const std::string prefix = key + "=";
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string part = query.substr(start, end - start);
    if (part.starts_with(prefix)) return part.substr(prefix.size());
    start = end + 1;
  }
  return {};
}

}  // namespace

void FakeVideoProtocols::set_clip(std::string bytes) {
  std::lock_guard guard(lock_);
  clip_ = std::move(bytes);
}

void FakeVideoProtocols::set_running_polls(int polls) {
  std::lock_guard guard(lock_);
  running_polls_ = polls;
}

int FakeVideoProtocols::queries_of(const std::string& task_id) const {
  std::lock_guard guard(lock_);
  auto found = queries_.find(task_id);
  return found == queries_.end() ? 0 : found->second;
}

bool FakeVideoProtocols::still_running(const std::string& task_id) {
  std::lock_guard guard(lock_);
  return ++queries_[task_id] <= running_polls_;
}

std::string FakeVideoProtocols::next_id(const std::string& prefix) {
  std::lock_guard guard(lock_);
  return prefix + std::to_string(++created_);
}

std::optional<ScriptedAnswer> FakeVideoProtocols::answer(const std::string& method, const std::string& path,
                                                         const std::string& query, const std::string& body,
                                                         const std::string& base) {
  auto clip_url = [&](const std::string& id) { return base + "/clips/" + id + ".mp4"; };
  const bool get = method == "GET";
  const bool post = method == "POST";
  if (get && path.find("/clips/") != std::string::npos) {
    std::lock_guard guard(lock_);
    return ScriptedAnswer::text(200, clip_, "video/mp4");
  }
  // Ark
  if (post && path.ends_with("/contents/generations/tasks")) return ScriptedAnswer::json(200, {{"id", next_id("ark-")}});
  if (get && path.find("/contents/generations/tasks/") != std::string::npos) {
    const std::string id = after_last_slash(path);
    if (still_running(id)) return ScriptedAnswer::json(200, {{"id", id}, {"status", "running"}});
    return ScriptedAnswer::json(200, {{"id", id}, {"status", "succeeded"}, {"content", {{"video_url", clip_url(id)}}}});
  }
  // MiniMax
  if (post && path.ends_with("/video_generation"))
    return ScriptedAnswer::json(200, {{"task_id", next_id("mm-")}, {"base_resp", {{"status_code", 0}}}});
  if (get && path.ends_with("/query/video_generation")) {
    const std::string id = query_value(query, "task_id");
    if (still_running(id)) return ScriptedAnswer::json(200, {{"task_id", id}, {"status", "Processing"}});
    return ScriptedAnswer::json(200, {{"task_id", id}, {"status", "Success"}, {"file_id", "file-" + id}});
  }
  if (get && path.ends_with("/files/retrieve")) {
    const std::string file_id = query_value(query, "file_id");
    return ScriptedAnswer::json(200, {{"file", {{"file_id", file_id}, {"download_url", clip_url(file_id)}}}});
  }
  // DashScope
  if (post && path.ends_with("/services/aigc/video-generation/video-synthesis"))
    return ScriptedAnswer::json(200, {{"output", {{"task_id", next_id("dsv-")}, {"task_status", "PENDING"}}}});
  if (get && path.find("/tasks/dsv-") != std::string::npos) {
    const std::string id = after_last_slash(path);
    if (still_running(id)) return ScriptedAnswer::json(200, {{"output", {{"task_id", id}, {"task_status", "RUNNING"}}}});
    return ScriptedAnswer::json(
        200, {{"output", {{"task_id", id}, {"task_status", "SUCCEEDED"}, {"video_url", clip_url(id)}}}});
  }
  // Zhipu
  if (post && path.ends_with("/videos/generations"))
    return ScriptedAnswer::json(200, {{"id", next_id("zp-")}, {"task_status", "PROCESSING"}});
  if (get && path.find("/async-result/") != std::string::npos) {
    const std::string id = after_last_slash(path);
    if (still_running(id)) return ScriptedAnswer::json(200, {{"task_status", "PROCESSING"}});
    return ScriptedAnswer::json(200, {{"task_status", "SUCCESS"}, {"video_result", Json::array({{{"url", clip_url(id)}}})}});
  }
  // SiliconFlow
  if (post && path.ends_with("/video/submit")) return ScriptedAnswer::json(200, {{"requestId", next_id("sf-")}});
  if (post && path.ends_with("/video/status")) {
    Json request = Json::parse(body, nullptr, false);
    const std::string id = request.is_object() && request.contains("requestId") && request["requestId"].is_string()
                               ? request["requestId"].get<std::string>()
                               : std::string();
    if (still_running(id)) return ScriptedAnswer::json(200, {{"status", "InProgress"}});
    return ScriptedAnswer::json(200, {{"status", "Succeed"}, {"results", {{"videos", Json::array({{{"url", clip_url(id)}}})}}}});
  }
  // NewApi relay
  if (post && path.ends_with("/video/generations")) return ScriptedAnswer::json(200, {{"id", next_id("na-")}});
  if (get && path.find("/video/generations/") != std::string::npos) {
    const std::string id = after_last_slash(path);
    if (still_running(id)) return ScriptedAnswer::json(200, {{"id", id}, {"status", "processing"}});
    return ScriptedAnswer::json(200, {{"id", id}, {"status", "completed"}, {"video_url", clip_url(id)}});
  }
  return std::nullopt;
}

}  // namespace quarnelle::testing
