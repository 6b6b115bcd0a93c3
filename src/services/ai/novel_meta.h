#pragma once
// The metadata of an imported novel, read from YAML (a front-matter block or a
// meta file of the batch import): the book's own texts as written, and the
// story-bible seeds to create with it.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/story_bible/story_bible_seeds.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct NovelMeta {
  std::string title;
  std::string genre;
  std::string summary;
  std::string cover;
  std::vector<CharacterSeed> characters;
  std::vector<WorldSeed> worldbuilding;
  std::vector<TimelineSeed> timeline;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::NovelMeta, field("title", &R::title), field("genre", &R::genre),
                 field("summary", &R::summary), field("cover", &R::cover), field("characters", &R::characters),
                 field("worldbuilding", &R::worldbuilding), field("timeline", &R::timeline));

namespace quarnelle {

// Reads one YAML document. The root must be a mapping (an empty document gives
// every field empty). `title`, `genre`, `summary` and `cover` take a scalar's
// text exactly as written; the seed lists take sequences of mappings whose
// fields follow the seed rules after core-schema resolution. Unknown keys are
// skipped; a key given twice in a mapping, known or not, is refused. Errors
// are Json AppErrors naming the cause and the position.
Result<NovelMeta> deserialize_novel_meta(std::string_view yaml_text);

// {"title", "genre", "summary", "cover", "characters", "worldbuilding", "timeline"}.
nlohmann::ordered_json novel_meta_to_value(const NovelMeta& meta);

}  // namespace quarnelle
