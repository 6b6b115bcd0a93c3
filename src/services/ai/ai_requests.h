#pragma once
// The request records of the AI commands, as the front end and the local RPC
// host send them (snake_case fields, in declaration order). An optional field
// that is absent reaches the task as absent: the decoders apply no defaults;
// blank values are judged by the tasks.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnelle::ai {

struct TopicRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::string> idea{};
  std::optional<std::string> genre{};
  std::optional<std::string> audience{};
  std::optional<std::string> length{};
  std::optional<std::string> market{};
  std::optional<std::uint32_t> count{};
  std::optional<std::string> content_type{};
};

struct OutlineRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};
  std::string premise{};
  std::optional<std::string> genre{};
  std::optional<std::string> length{};
  std::optional<std::string> perspective{};
  std::optional<std::string> tone{};
  std::optional<std::uint32_t> chapter_count{};
  std::optional<std::string> content_type{};
  std::optional<std::string> content_mode{};
};

struct ChapterGenRequest {
  std::optional<std::int64_t> provider_id{};
  std::int64_t project_id = 0;
  std::int64_t chapter_id = 0;
  std::optional<std::string> instruction{};
  std::optional<bool> auto_revise{};  // absent counts as yes
};

struct CharacterPromptRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};  // not read
  std::string name{};
  std::optional<std::string> appearance{};
  std::optional<std::vector<std::string>> traits{};
};

struct StoryboardGenRequest {
  std::optional<std::int64_t> provider_id{};
  std::int64_t project_id = 0;
  std::int64_t chapter_id = 0;
  std::optional<std::string> instruction{};
  std::optional<std::uint32_t> duration_secs{};
};

struct BlurbRequest {
  std::optional<std::int64_t> provider_id{};
  std::int64_t project_id = 0;
};

struct ExtractRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};
  std::string text{};
  std::optional<std::vector<std::string>> kinds{};
};

struct ReviewRequest {
  std::optional<std::int64_t> provider_id{};
  std::int64_t project_id = 0;
  std::int64_t chapter_id = 0;
};

struct TimelineGenRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};
  std::optional<std::string> label{};
  std::optional<std::string> hint{};
};

struct WorldGenRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};
  std::string term{};
  std::optional<std::string> hint{};
};

struct SettingGenRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};
  std::string premise{};
  std::optional<std::string> genre{};
  std::optional<std::vector<std::string>> kinds{};
  std::optional<std::string> outline{};
};

struct CharacterGenRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};
  std::string name{};
  std::optional<std::string> hint{};
};

struct ExtractPointsRequest {
  std::optional<std::int64_t> provider_id{};
  std::optional<std::int64_t> project_id{};
  std::optional<std::int64_t> product_id{};
  std::string source_text{};
};

struct VoiceDraftRequest {
  std::optional<std::int64_t> provider_id{};
  std::string name{};
  std::string role{};
  std::string one_liner{};
  std::string appearance{};
  std::string personality{};
  std::vector<std::string> traits{};
};

}  // namespace quarnelle::ai
