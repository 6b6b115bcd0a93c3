#pragma once
// Where the words, the picture and the voice of a storyboard shot came from,
// judged from stored records and stored file names only (never from the
// pictures or sound themselves), so that a creator can tell a platform which
// parts of a film were made by AI. A vendor id on the finished media task or
// on the shot image means AI; the shot's and the image's `source` marks and
// the folder and file name of a stored path decide the rest.
//
// Thread-safety: pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/record_fields.h"

namespace quarnelle {

enum class ProvenanceRole { ai, user, none, unknown };

// "AI 生成", "用户提供或手动编辑", "无", "无法判定".
std::string_view role_label(ProvenanceRole role);

struct RoleJudgement {
  ProvenanceRole role = ProvenanceRole::unknown;
  std::string detail;  // names the evidence
  bool operator==(const RoleJudgement&) const = default;
};

// The class of a stored media path by its folder and file name.
enum class MediaFileKind { still_clip, imported_video, imported_audio, material_folder, package_import, other };

// Trimmed, "\" read as "/", the first segment that is neither empty nor "."
// (without a leading "dev-") as folder and the text after the last "/" as
// file name: storyboard_videos/…_still.mp4 is a still clip, …_import.… an
// imported video; storyboard_audios/…_import.… an imported voice-over;
// materials/… the material library; imported_media/… a project package
// import; anything else other.
MediaFileKind classify_media_file(std::string_view stored_path);

// What is known of the vendor of an image or a media task.
struct ProviderRef {
  enum class Kind { no_provider, deleted, found };
  Kind kind = Kind::no_provider;
  std::int64_t id = 0;  // deleted and found
  std::string name;     // found
  std::string model;    // found
  static ProviderRef none() { return {}; }
  static ProviderRef deleted_row(std::int64_t id) { return {Kind::deleted, id, {}, {}}; }
  static ProviderRef found_row(std::int64_t id, std::string name, std::string model) {
    return {Kind::found, id, std::move(name), std::move(model)};
  }
  bool has_id() const { return kind != Kind::no_provider; }
};

// For a ProviderRef with an id: "供应商 #{id}，该供应商记录已删除，名称查不到",
// "供应商「{name}」，模型 {model}" or, with a blank model, "供应商「{name}」"
// (name and model trimmed).
std::string provider_label(const ProviderRef& provider);

// A material library row found for a stored path.
struct MaterialHit {
  std::string title;
  bool deleted = false;
};

// The shot's current image as the judgement needs it.
struct ImageEvidence {
  bool present = false;      // the shot's image path is present and not blank
  std::string source = "ai"; // the shot image's source ("ai" without a row)
  ProviderRef provider;      // no_provider without a row or vendor id
  bool legacy_shot = false;  // the shot's own source, trimmed, is "legacy"
};
RoleJudgement judge_current_image(const ImageEvidence& image);

RoleJudgement judge_text_source(std::string_view shot_source, std::string_view dialogue, std::string_view narration);

// The newest finished media task of one kind.
struct FinishedTask {
  std::string result_path;
  ProviderRef provider;
  std::optional<MaterialHit> material;  // looked up for material-folder paths only
};

// Where the current image lies when the shot has no finished video.
struct StillImagePlace {
  enum class Kind { elsewhere, material_folder, package_material };
  Kind kind = Kind::elsewhere;
  std::optional<MaterialHit> material;  // material_folder only
};

RoleJudgement judge_video(const std::optional<FinishedTask>& video, const RoleJudgement& image,
                          const StillImagePlace& still_image);
RoleJudgement judge_voice(const std::optional<FinishedTask>& voice);

// One shot of the exported chapter, judged.
struct PackShotRow {
  std::size_t seq = 0;  // from 1
  std::int64_t shot_id = 0;
  std::int64_t shot_no = 0;
  bool in_film = false;
  std::string summary;
  RoleJudgement text;
  RoleJudgement visual;
  RoleJudgement voice;
  std::vector<std::string> notes;  // changes made after the film was generated
};

struct RoleCounts {
  std::uint64_t ai = 0;
  std::uint64_t user = 0;
  std::uint64_t none = 0;
  std::uint64_t unknown = 0;
  void add(ProvenanceRole role);
  bool operator==(const RoleCounts&) const = default;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::RoleCounts, field("ai", &R::ai), field("user", &R::user), field("none", &R::none),
                 field("unknown", &R::unknown));

namespace quarnelle {

// Keys ai, user, none, unknown.
void to_json(nlohmann::ordered_json& out, const RoleCounts& counts);

struct AiParticipation {
  std::uint64_t film_shots = 0;
  RoleCounts text;
  RoleCounts visual;
  RoleCounts voice;
  std::uint64_t any_ai_shots = 0;
};

// Over the rows in the film only; a shot counts in any_ai_shots when one of
// its three judgements is ai.
AiParticipation summarize_ai_participation(const std::vector<PackShotRow>& rows);

}  // namespace quarnelle
