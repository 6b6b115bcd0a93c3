// A record read from a row and one read from RPC arguments, each with members
// its reader reads and members it is told to leave alone, so this compiles.
// With UNREADABLE_STORED_MEMBER or UNREADABLE_RPC_ARGUMENT defined, one
// member more that the reader cannot read must stop the build (see
// CMakeLists.txt).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/record_row.h"
#include "database/statement.h"
#include "rpc/record_args.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace compile_check {

std::vector<std::string> parse_tags(std::string_view) { return {}; }

struct Note {
  std::int64_t id = 0;
  std::optional<std::string> title;
  double weight = 0;
  std::vector<std::string> tags;         // a text column, read back by its parser
  std::vector<std::int64_t> linked_ids;  // not in the row
  std::string word_count;
};

struct NoteArgs {
  std::string title;
  std::optional<std::int64_t> project_id;
  bool pinned = false;
  std::optional<std::vector<std::string>> tags;
  double weight = 0;  // not an RPC argument: the tool reads it itself
};

}  // namespace compile_check

#ifdef UNREADABLE_STORED_MEMBER
QN_RECORD_FIELDS(compile_check::Note, field("id", &R::id).stored(), field("title", &R::title).stored(),
                 field("weight", &R::weight).stored(),
                 field("tags", &R::tags).stored_as_text(compile_check::parse_tags),
                 field("linked_ids", &R::linked_ids).stored(), field("word_count", &R::word_count).computed("''"));
#else
QN_RECORD_FIELDS(compile_check::Note, field("id", &R::id).stored(), field("title", &R::title).stored(),
                 field("weight", &R::weight).stored(),
                 field("tags", &R::tags).stored_as_text(compile_check::parse_tags), field("linked_ids", &R::linked_ids),
                 field("word_count", &R::word_count).computed("''"));
#endif

#ifdef UNREADABLE_RPC_ARGUMENT
QN_RECORD_FIELDS(compile_check::NoteArgs, field("title", &R::title), field("project_id", &R::project_id),
                 field("pinned", &R::pinned), field("tags", &R::tags), field("weight", &R::weight));
#else
QN_RECORD_FIELDS(compile_check::NoteArgs, field("title", &R::title), field("project_id", &R::project_id),
                 field("pinned", &R::pinned), field("tags", &R::tags),
                 field("weight", &R::weight).not_an_rpc_argument());
#endif

namespace compile_check {

quarnelle::Result<Note> read_note(const quarnelle::database::Row& row) {
  return quarnelle::database::read_record_columns<Note>(row);
}

quarnelle::rpc::RpcResult<NoteArgs> read_note_args(const quarnelle::rpc::Args& args) {
  return quarnelle::rpc::read_record_args<NoteArgs>(args);
}

}  // namespace compile_check
