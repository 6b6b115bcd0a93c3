// Tools that make or bring in pictures: a shot's picture (generated or
// imported), a chapter's pictures at once, and a character's reference
// picture. Paths in replies come with their absolute form beside them; the
// generation tools wait for their service inside the call.

#include <cstdint>
#include <optional>
#include <string>

#include "rpc/local_file_arg.h"
#include "rpc/record_args.h"
#include "rpc/tools/media_paths.h"
#include "rpc/tools/tool_args.h"
#include "rpc/tools/tool_families.h"
#include "rpc/tools/tool_helpers.h"
#include "services/ai/character_ref_generation.h"
#include "services/storyboard/chapter_image_batch.h"
#include "services/storyboard/not_found.h"
#include "services/storyboard/shot_image_generation.h"
#include "services/storyboard/shot_image_import.h"
#include "services/storyboard/shot_queries.h"

namespace quarnelle::rpc {

namespace {

// The tools' argument records. Their tables are specialisations, which
// belong at global scope, so this namespace closes and opens again below.
struct ShotImageArgs {
  std::int64_t shot_id = 0;
  std::optional<bool> set_current;  // absent: the new picture becomes the shot's
};
struct CharacterRefArgs {
  std::int64_t character_id = 0;
  std::optional<std::string> prompt_override;
};
struct ChapterImagesArgs {
  std::int64_t chapter_id = 0;
  bool overwrite = false;
};

}  // namespace

}  // namespace quarnelle::rpc

QN_RECORD_FIELDS(quarnelle::rpc::ShotImageArgs, field("shot_id", &R::shot_id), field("set_current", &R::set_current));
QN_RECORD_FIELDS(quarnelle::rpc::CharacterRefArgs, field("character_id", &R::character_id),
                 field("prompt_override", &R::prompt_override));
QN_RECORD_FIELDS(quarnelle::rpc::ChapterImagesArgs, field("chapter_id", &R::chapter_id),
                 field("overwrite", &R::overwrite));

namespace quarnelle::rpc {

namespace {

RpcValue generate_shot_image_tool(const ToolCall& call) {
  RPC_TRY(const auto picture, read_record_args<ShotImageArgs>(call.args));
  ShotImageJob job;
  job.shot_id = picture.shot_id;
  job.make_current = picture.set_current.value_or(true);
  job.stamp = now_compact_timestamp();
  // A client that gives the call up drops the vendor's request with it.
  job.call_cancelled = call.cancelled;
  RPC_TRY(StoryboardShot shot, app(generate_shot_image(call.state, call.handle, job)));
  return shot_value(shot, call.handle.data_dir());
}

RpcValue generate_character_ref_image_tool(const ToolCall& call) {
  RPC_TRY(const auto character, read_record_args<CharacterRefArgs>(call.args));
  const auto& data_dir = call.handle.data_dir();
  RPC_TRY(std::string stored,
          app(generate_character_ref_image(call.state, data_dir, call.handle.runtime().clock(), character.character_id,
                                           character.prompt_override, call.cancelled)));
  return nlohmann::ordered_json{{"refImagePath", stored}, {"absolutePath", (data_dir / stored).string()}};
}

RpcValue import_shot_image_tool(const ToolCall& call) {
  RPC_TRY(const auto [shot_id], read_record_args<ShotArgs>(call.args));
  RPC_TRY(auto source, read_local_file_arg(call.args, "srcPath", {"png", "jpg", "jpeg", "webp"}, 50ull * 1024 * 1024));
  const auto& data_dir = call.handle.data_dir();
  RPC_TRY(ShotImage image, app(import_shot_image(call.state, data_dir, shot_id, source, now_compact_timestamp())));
  RPC_TRY(auto shot, app(call.state.db.with_lock(load_storyboard_shot, shot_id)));
  if (!shot) return rpc_fail(RpcError::not_found(shot_not_found_text(shot_id)));
  RPC_TRY(auto image_value, with_absolute(image, data_dir, "path", "absolute_path"));
  RPC_TRY(auto shot_json, shot_value(*shot, data_dir));
  return nlohmann::ordered_json{{"image", std::move(image_value)}, {"shot", std::move(shot_json)}};
}

RpcValue generate_chapter_images_tool(const ToolCall& call) {
  RPC_TRY(const auto chapter, read_record_args<ChapterImagesArgs>(call.args));
  RPC_TRY(ChapterImagesOutcome outcome, app(generate_chapter_images(call.state, call.handle, now_compact_timestamp(),
                                                                    chapter.chapter_id, nullptr, chapter.overwrite)));
  RPC_TRY(auto shots, list_with_absolute(outcome.shots, call.handle.data_dir(), "image_path", "image_absolute_path"));
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  reply["shots"] = std::move(shots);
  reply["skipped_shot_ids"] = outcome.skipped_shot_ids;
  reply["skipped_count"] = outcome.skipped_shot_ids.size();
  return reply;
}

}  // namespace

void register_shot_image_tools(ToolRegistry& registry) {
  registry.add("generate_shot_image", generate_shot_image_tool);
  registry.add("generate_character_ref_image", generate_character_ref_image_tool);
  registry.add("import_shot_image", import_shot_image_tool);
  registry.add("generate_chapter_images", generate_chapter_images_tool);
}

}  // namespace quarnelle::rpc
