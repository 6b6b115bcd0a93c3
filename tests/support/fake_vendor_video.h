#pragma once
// The image-to-video protocols of FakeVendor (see fake_vendor.h), answered by
// default when no scripted answer applies:
//   Ark          POST …/contents/generations/tasks → {"id":"ark-<n>"};
//                GET  …/contents/generations/tasks/<id> → "running", then
//                "succeeded" with content.video_url
//   MiniMax      POST …/video_generation → {"task_id":"mm-<n>"};
//                GET  …/query/video_generation?task_id=<id> → "Processing",
//                then "Success" with file_id "file-<id>";
//                GET  …/files/retrieve?file_id=<f> → file.download_url
//   DashScope    POST …/services/aigc/video-generation/video-synthesis →
//                output.task_id "dsv-<n>"; GET …/tasks/dsv-<n> → "RUNNING",
//                then "SUCCEEDED" with output.video_url
//   Zhipu        POST …/videos/generations → {"id":"zp-<n>"};
//                GET  …/async-result/<id> → "PROCESSING", then "SUCCESS"
//                with video_result [{url}]
//   SiliconFlow  POST …/video/submit → {"requestId":"sf-<n>"};
//                POST …/video/status {"requestId"} → "InProgress", then
//                "Succeed" with results.videos [{url}]
//   NewApi       POST …/video/generations → {"id":"na-<n>"};
//                GET  …/video/generations/<id> → "processing", then
//                "completed" with video_url
//   GET …/clips/<id>.mp4 → the clip's bytes (video/mp4).
// Each task answers "running" for the first `running_polls` queries.
//
// Thread-safety: all members may be called from any thread.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "support/fake_vendor.h"

namespace quarnelle::testing {

class FakeVideoProtocols {
 public:
  // `base` is "http://127.0.0.1:<port>".
  std::optional<ScriptedAnswer> answer(const std::string& method, const std::string& path, const std::string& query,
                                       const std::string& body, const std::string& base);
  void set_clip(std::string bytes);
  void set_running_polls(int polls);
  // Status queries seen so far for the task.
  int queries_of(const std::string& task_id) const;

 private:
  // True while the task should still answer "running"; counts the query.
  bool still_running(const std::string& task_id);
  std::string next_id(const std::string& prefix);

  mutable std::mutex lock_;
  std::string clip_ = std::string("\0\0\0\x18" "ftypmp42", 12) + std::string(4096, 'v');
  int running_polls_ = 1;
  int created_ = 0;
  std::map<std::string, int> queries_;
};

}  // namespace quarnelle::testing
