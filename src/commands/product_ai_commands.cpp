// Product AI commands: selling points drafted from a product page, chapter
// candidates of product works and their adoption, and the cancel of AI
// requests that carry an id.

#include <cstdint>
#include <optional>
#include <string>

#include "commands/command_registry.h"
#include "services/ai/chapter_candidates.h"
#include "services/ai/product_point_drafts.h"
#include "services/ai/request_registry.h"

namespace quarnelle {

void register_product_ai_commands(CommandRegistry& registry) {
  using namespace ai;
  using Id = std::int64_t;
  using param::arg;
  using param::clock;
  using param::handle;
  using param::state;
  registry.add("ai_extract_product_points",
               bind_command(draft_product_points, state, clock, arg<ExtractPointsRequest>("request"),
                            arg<std::optional<std::string>>("requestId")));
  registry.add("cancel_ai_request", bind_command(cancel_ai_request, state, clock, arg<std::string>("requestId")));
  registry.add("ai_generate_chapter_candidates",
               bind_command(generate_chapter_candidates, handle, state, arg<ChapterCandidatesRequest>("request")));
  registry.add("cancel_chapter_candidates", bind_command(cancel_chapter_candidates, state));
  registry.add("adopt_chapter_candidate", bind_command(adopt_chapter_candidate, state, arg<Id>("projectId"),
                                                       arg<Id>("chapterId"), arg<std::string>("content")));
}

}  // namespace quarnelle
