/*
 * Keeps one constant list that gives each RPC tool its category, its project-scope rule and the
 * arguments that name stored objects. The list is built the first time table() runs;
 * rpc_tool_table hands out a view of it and find_rpc_tool a pointer to one row, so both refer to
 * the same objects and nothing is copied. The rows only describe: check_scope_rule and
 * check_read_only take a row and decide on it. Handlers are registered separately under the same
 * strings, so a tool has to be spelled identically in both places.
 */
#include "rpc/tool_table.h"

namespace quarnelle::rpc {

namespace {

using enum ToolCategory;
using enum EntityKind;
using R = ScopeRule;

// The reason shared by the three Refused rows whose tool makes a new work: create_project,
// import_novel and import_project_package. It goes in the `reason` position, with an empty `key`
// before it, because a Refused rule looks at no argument. The other Refused rows carry their own
// text, since their reason is a different one.
constexpr std::string_view kNewWork = "它会新建作品，而令牌的作品范围不可变，新作品必然在范围外";

// Shorthand for the common case of one argument holding one id; lists and object arrays are
// written out as ScopedArg in the rows. The key is the name the client sends, such as "projectId",
// not the "project_id" spelling of the record tables. ScopedArg keeps only a view of it, so pass a
// string literal or other text that outlives the table.
ScopedArg id(std::string_view key, EntityKind kind) { return {key, kind, ArgShape::SingleId}; }

// A function-local static is built on the first call, once even when several threads arrive
// together, so code that runs during another file's static initialisation still finds a complete
// table. The vector is const and is never resized afterwards, which is what keeps the row pointers
// and spans given to callers valid until static destruction at program exit.
const std::vector<RpcTool>& table() {
  // Rows are positional: name, category, rule, key, reason, scoped. A ScopedIds row therefore
  // writes two empty braces before its list. In upsert_product the key "productId" must be
  // present, its product is checked as ProductWrite, and the "id" member of each element of
  // "points" is checked as a SellingPoint; reorder_storyboard_shots checks every id in "ids" as a
  // Shot. The order inside a list matters, since the first refusal ends the check. An argument
  // that names an object but is left out of its row is not covered by the scope check.
  static const std::vector<RpcTool> tools = {
      {"list_projects", Read, R::ListProjectsFilter},
      {"get_chapter", Read, R::ScopedIds, {}, {}, {id("id", Chapter)}},
      {"build_story_context", Read, R::ScopedIds, {}, {}, {id("projectId", Project), id("chapterId", Chapter)}},
      {"get_project", Read, R::ScopedIds, {}, {}, {id("id", Project)}},
      {"list_chapters", Read, R::ScopedIds, {}, {}, {id("projectId", Project)}},
      {"list_characters", Read, R::ScopedIds, {}, {}, {id("projectId", Project)}},
      {"list_worldbuilding", Read, R::ScopedIds, {}, {}, {id("projectId", Project)}},
      {"list_timeline", Read, R::ScopedIds, {}, {}, {id("projectId", Project)}},
      {"list_chapter_versions", Read, R::ScopedIds, {}, {}, {id("chapterId", Chapter)}},
      {"get_chapter_version", Read, R::ScopedIds, {}, {}, {id("versionId", ChapterVersion)}},
      {"list_storyboard_shots", Read, R::ScopedIds, {}, {}, {id("chapterId", Chapter)}},
      {"list_media_tasks_for_shot", Read, R::ScopedIds, {}, {}, {id("shotId", Shot)}},
      {"list_chapter_media_tasks", Read, R::ScopedIds, {}, {}, {id("chapterId", Chapter)}},
      {"list_film_tasks", Read, R::ScopedIds, {}, {}, {id("chapterId", Chapter)}},
      {"ffmpeg_status", Read, R::None},
      {"list_tts_voices", Read, R::None},
      {"parse_storyboard_import", Read, R::ForbiddenArg, "filePath",
       "filePath 会读出本机文件内容，请改用 text 参数传入内容"},
      {"chapter_artifact_summary", Read, R::ScopedIds, {}, {}, {id("chapterId", Chapter)}},
      {"list_products", Read, R::ListProductsFilter},
      {"get_product", Read, R::ScopedIds, {}, {}, {id("productId", ProductRead)}},
      {"check_compliance", Read, R::ScopedIds, {}, {},
       {id("projectId", Project), id("chapterId", Chapter), id("shotId", Shot), id("productId", ProductRead)}},
      {"check_script_facts", Read, R::ScopedIds, {}, {},
       {id("projectId", Project), id("chapterId", Chapter), id("shotId", Shot), id("productId", ProductRead)}},
      {"create_chapter", Write, R::ScopedIds, {}, {}, {id("projectId", Project)}},
      {"update_chapter_content", Write, R::ScopedIds, {}, {}, {id("id", Chapter)}},
      {"create_chapters_from_outline", Write, R::ScopedIds, {}, {}, {id("projectId", Project)}},
      {"create_character", Write, R::ScopedIds, {}, {}, {id("projectId", Project)}},
      {"create_worldbuilding", Write, R::ScopedIds, {}, {}, {id("projectId", Project)}},
      {"create_project", Write, R::Refused, {}, kNewWork},
      {"update_project", Write, R::ScopedIds, {}, {}, {id("id", Project)}},
      {"update_chapter", Write, R::ScopedIds, {}, {}, {id("id", Chapter)}},
      {"delete_chapter", Write, R::ScopedIds, {}, {}, {id("id", Chapter)}},
      {"restore_chapter_version", Write, R::ScopedIds, {}, {}, {id("versionId", ChapterVersion)}},
      {"update_character", Write, R::ScopedIds, {}, {}, {id("id", Character), id("projectId", Project)}},
      {"delete_character", Write, R::ScopedIds, {}, {}, {id("id", Character)}},
      {"update_worldbuilding", Write, R::ScopedIds, {}, {}, {id("id", Worldbuilding), id("projectId", Project)}},
      {"delete_worldbuilding", Write, R::ScopedIds, {}, {}, {id("id", Worldbuilding)}},
      {"create_timeline", Write, R::ScopedIds, {}, {}, {id("projectId", Project), id("relatedChapterId", Chapter)}},
      {"update_timeline", Write, R::ScopedIds, {}, {},
       {id("id", Timeline), id("projectId", Project), id("relatedChapterId", Chapter)}},
      {"delete_timeline", Write, R::ScopedIds, {}, {}, {id("id", Timeline)}},
      {"import_novel", Write, R::Refused, {}, kNewWork},
      {"import_project_package", Write, R::Refused, {}, kNewWork},
      {"import_split_preview", Write, R::Refused, {}, "它会读出本机文件内容，与作品范围无关"},
      {"save_storyboard_from_draft", Write, R::ScopedIds, {}, {}, {id("projectId", Project), id("chapterId", Chapter)}},
      {"create_storyboard_shot", Write, R::ScopedIds, {}, {}, {id("projectId", Project), id("chapterId", Chapter)}},
      {"update_storyboard_shot", Write, R::ScopedIds, {}, {}, {id("id", Shot), id("chapterId", Chapter)}},
      {"delete_storyboard_shot", Write, R::ScopedIds, {}, {}, {id("id", Shot)}},
      {"reorder_storyboard_shots", Write, R::ScopedIds, {}, {},
       {id("chapterId", Chapter), ScopedArg{"ids", Shot, ArgShape::IdList}}},
      {"clear_chapter_storyboard", Write, R::ScopedIds, {}, {}, {id("chapterId", Chapter)}},
      {"set_project_art_style", Write, R::ScopedIds, {}, {}, {id("projectId", Project)}},
      {"set_project_style_prompt", Write, R::ScopedIds, {}, {}, {id("projectId", Project)}},
      {"set_character_image_prompt", Write, R::ScopedIds, {}, {}, {id("characterId", Character)}},
      {"set_character_voice", Write, R::ScopedIds, {}, {}, {id("characterId", Character)}},
      {"set_character_voice_style", Write, R::ScopedIds, {}, {}, {id("characterId", Character)}},
      {"upsert_product", Write, R::MustCarryArg, "productId",
       "不带 productId 就是新建商品，而新建的商品不属于任何范围内作品；只能更新已被范围内作品绑定的商品",
       {id("productId", ProductWrite), ScopedArg{"points", SellingPoint, ArgShape::ObjectList, "id"}}},
      {"ai_review_chapter", Ai, R::ScopedIds, {}, {},
       {id("providerId", Provider), id("projectId", Project), id("chapterId", Chapter)}},
      {"ai_summarize_chapter", Ai, R::ScopedIds, {}, {}, {id("providerId", Provider), id("chapterId", Chapter)}},
      {"ai_suggest_topics", Ai, R::ScopedIds, {}, {}, {id("providerId", Provider)}},
      {"ai_generate_character", Ai, R::ScopedIds, {}, {}, {id("providerId", Provider), id("projectId", Project)}},
      {"ai_suggest_settings", Ai, R::ScopedIds, {}, {}, {id("providerId", Provider), id("projectId", Project)}},
      {"ai_generate_worldbuilding", Ai, R::ScopedIds, {}, {}, {id("providerId", Provider), id("projectId", Project)}},
      {"ai_generate_timeline_event", Ai, R::ScopedIds, {}, {},
       {id("providerId", Provider), id("projectId", Project)}},
      {"ai_check_consistency", Ai, R::ScopedIds, {}, {},
       {id("providerId", Provider), id("projectId", Project), id("chapterId", Chapter)}},
      {"ai_extract_settings", Ai, R::ScopedIds, {}, {}, {id("providerId", Provider), id("projectId", Project)}},
      {"ai_suggest_blurb", Ai, R::ScopedIds, {}, {}, {id("providerId", Provider), id("projectId", Project)}},
      {"ai_generate_storyboard", Ai, R::ScopedIds, {}, {},
       {id("providerId", Provider), id("projectId", Project), id("chapterId", Chapter)}},
      {"ai_generate_character_prompt", Ai, R::ScopedIds, {}, {},
       {id("providerId", Provider), id("projectId", Project)}},
      {"ai_generate_outline", Ai, R::ScopedIds, {}, {}, {id("providerId", Provider), id("projectId", Project)}},
      {"extract_product_points", Ai, R::ScopedIds, {}, {},
       {id("providerId", Provider), id("projectId", Project), id("productId", ProductRead)}},
      {"generate_shot_image", Media, R::ScopedIds, {}, {}, {id("shotId", Shot)}},
      {"generate_character_ref_image", Media, R::ScopedIds, {}, {}, {id("characterId", Character)}},
      {"import_shot_video", Media, R::ScopedIds, {}, {}, {id("shotId", Shot)}},
      {"import_shot_image", Media, R::ScopedIds, {}, {}, {id("shotId", Shot)}},
      {"import_shot_audio", Media, R::ScopedIds, {}, {}, {id("shotId", Shot)}},
      {"list_shot_images", Media, R::ScopedIds, {}, {}, {id("shotId", Shot)}},
      {"set_current_shot_image", Media, R::ScopedIds, {}, {}, {id("shotId", Shot), id("imageId", ShotImage)}},
      {"delete_shot_image", Media, R::ScopedIds, {}, {}, {id("imageId", ShotImage)}},
      {"generate_chapter_images", Media, R::ScopedIds, {}, {}, {id("chapterId", Chapter)}},
      {"generate_shot_video", Media, R::ScopedIds, {}, {}, {id("shotId", Shot), id("lastFrameShotId", Shot)}},
      {"generate_chapter_videos", Media, R::ScopedIds, {}, {}, {id("chapterId", Chapter)}},
      {"generate_shot_audio", Media, R::ScopedIds, {}, {}, {id("shotId", Shot)}},
      {"generate_chapter_audios", Media, R::ScopedIds, {}, {}, {id("chapterId", Chapter)}},
      {"generate_chapter_film", Media, R::ScopedIds, {}, {}, {id("projectId", Project), id("chapterId", Chapter)}},
      {"recommend_character_voice", Media, R::ScopedIds, {}, {}, {id("characterId", Character)}},
      {"export_media_file", Export, R::Refused, {}, "它按相对路径导出媒体文件，无法归属到某个作品"},
      {"export_chapter_film", Export, R::ScopedIds, {}, {}, {id("chapterId", Chapter)}},
      {"export_novel", Export, R::ScopedIds, {}, {}, {id("projectId", Project)}},
      {"export_project_package", Export, R::ScopedIds, {}, {}, {id("projectId", Project)}},
  };
  // Returned by reference on purpose: a copy would have its own rows, and a pointer or span taken
  // from it would dangle as soon as the copy was gone.
  return tools;
}

}  // namespace

// The vector converts to a span of its rows, so the caller sees table order and the current row
// count without owning anything. The rows are const, so a holder of the span cannot change a rule
// at run time.
std::span<const RpcTool> rpc_tool_table() { return table(); }

// A linear scan over the table that returns the address of the row itself, so the caller must not
// delete it. The comparison is on the exact characters: "get_chapter" finds its row, while
// "Get_Chapter" or "get_chapter " with a trailing space finds none.
const RpcTool* find_rpc_tool(std::string_view name) {
  // The loop variable has to stay a reference; by value, the returned address would point at a
  // local copy that is already gone. The first match wins, so a second row with the same name
  // would never be reached and its rule would have no effect here.
  for (const RpcTool& tool : table())
    if (tool.name == name) return &tool;
  // Null means the name is not in the table. Callers must test for it before reading a rule or
  // category; check_scope_rule accepts the null pointer, while check_read_only takes a reference
  // and needs a real row.
  return nullptr;
}

}  // namespace quarnelle::rpc
