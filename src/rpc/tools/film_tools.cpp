// Tools over a chapter's film: render it, follow its tasks, see whether
// ffmpeg is there, and export the finished film. A render is answered as soon
// as its task is made (running, or waiting for its turn); the client follows
// it with list_film_tasks.

#include "rpc/export_destination.h"
#include "rpc/record_args.h"
#include "rpc/tools/media_paths.h"
#include "rpc/tools/tool_args.h"
#include "rpc/tools/tool_families.h"
#include "rpc/tools/tool_helpers.h"
#include "services/ffmpeg/ffmpeg_location.h"
#include "services/film/chapter_film.h"
#include "services/projects/chapter_membership.h"

namespace quarnelle::rpc {

namespace {

// Answers the task at once; the render goes on in the background (a chapter
// of many shots outlasts a client's patience), and the client follows it
// with list_film_tasks. A call its client gave up before it got this far
// (it waited for the database) starts nothing.
RpcValue generate_chapter_film_tool(const ToolCall& call) {
  RPC_TRY(const auto chapter, read_record_args<ChapterInProjectArgs>(call.args));
  RPC_CHECK(app(ensure_chapter_in_project(call.state, chapter.project_id, chapter.chapter_id)));
  if (call.cancelled != nullptr && call.cancelled->load()) return rpc_fail(to_rpc_error(AppError::cancelled()));
  RPC_TRY(FilmTask task,
          app(submit_chapter_film(call.state, call.handle,
                                  {chapter.project_id, chapter.chapter_id, now_compact_timestamp(), "fade", 0.3},
                                  call.cancelled)));
  return with_absolute(task, call.handle.data_dir(), "result_path", "result_absolute_path");
}

RpcValue list_film_tasks_tool(const ToolCall& call) {
  RPC_TRY(const auto [chapter_id], read_record_args<ChapterArgs>(call.args));
  RPC_TRY(auto films, app(list_film_tasks(call.state, call.handle, chapter_id)));
  return list_with_absolute(films, call.handle.data_dir(), "result_path", "result_absolute_path");
}

RpcValue ffmpeg_status_tool(const ToolCall& call) { return to_reply(ffmpeg_status(call.handle.data_dir())); }

RpcValue export_chapter_film_tool(const ToolCall& call) {
  RPC_TRY(const auto [chapter_id], read_record_args<ChapterArgs>(call.args));
  RPC_TRY(auto dest, check_export_destination(call.args, call.handle.data_dir(), {"mp4"}));
  RPC_CHECK(app(export_chapter_film(call.state, dest.data_dir, chapter_id, dest.path)));
  return export_reply(call);
}

}  // namespace

void register_film_tools(ToolRegistry& registry) {
  registry.add("generate_chapter_film", generate_chapter_film_tool);
  registry.add("list_film_tasks", list_film_tasks_tool);
  registry.add("ffmpeg_status", ffmpeg_status_tool);
  registry.add("export_chapter_film", export_chapter_film_tool);
}

}  // namespace quarnelle::rpc
