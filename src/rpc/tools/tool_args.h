#pragma once
// The argument records many tools share: a tool that takes one thing by its
// id, or a list's search text, reads one of these (rpc/record_args.h), so its
// argument is named once, in the table, like every other tool's. A tool with
// arguments of its own declares its record beside it.

#include <cstdint>
#include <optional>
#include <string>

#include "shared/record_fields.h"

namespace quarnelle::rpc {

struct IdArgs {
  std::int64_t id = 0;
};
struct ProjectArgs {
  std::int64_t project_id = 0;
};
struct ChapterArgs {
  std::int64_t chapter_id = 0;
};
struct ShotArgs {
  std::int64_t shot_id = 0;
};
// A list's optional search text.
struct SearchArgs {
  std::optional<std::string> search;
};
// A chapter named with its work, which the tool checks it belongs to.
struct ChapterInProjectArgs {
  std::int64_t project_id = 0;
  std::int64_t chapter_id = 0;
};

}  // namespace quarnelle::rpc

QN_RECORD_FIELDS(quarnelle::rpc::IdArgs, field("id", &R::id));
QN_RECORD_FIELDS(quarnelle::rpc::ProjectArgs, field("project_id", &R::project_id));
QN_RECORD_FIELDS(quarnelle::rpc::ChapterArgs, field("chapter_id", &R::chapter_id));
QN_RECORD_FIELDS(quarnelle::rpc::ShotArgs, field("shot_id", &R::shot_id));
QN_RECORD_FIELDS(quarnelle::rpc::SearchArgs, field("search", &R::search));
QN_RECORD_FIELDS(quarnelle::rpc::ChapterInProjectArgs, field("project_id", &R::project_id),
                 field("chapter_id", &R::chapter_id));
