/*
 * Ties each content-type key to a table of function pointers and flags, so a caller picks the
 * table once with lookup_content_type and then calls through it. Novel and free point at the
 * functions of novel_prompts.h and share all but the two storyboard entries. The other four take
 * theirs from ShapedEntries, instantiated over one constant set of texts per type. Product
 * replaces both shaped storyboard entries with local functions that add the facts of the bound
 * product.
 */
#include "services/content_type/content_type.h"

#include <array>

#include <fmt/format.h>

#include "services/content_type/novel_prompts.h"
#include "services/content_type/product_facts.h"
#include "services/content_type/prompt_inputs.h"
#include "services/content_type/shaped_prompts.h"

namespace quarnelle::content_type {
namespace {

using Course = ShapedEntries<kCoursePrompts>;
using ScienceVideo = ShapedEntries<kScienceVideoPrompts>;
using Kids = ShapedEntries<kKidsPrompts>;
using ProductShape = ShapedEntries<kProductPrompts>;

// The product storyboard: the instruction line, no art-style line, and the
// bound product's facts with the point-index rule.
Result<StoryboardPrompt> product_storyboard_prompt(AppState& state, const ai::StoryboardGenRequest& request,
                                                   std::string_view text) {
  // point_ids starts as nullopt and stays so when no bound product is found. A bound product
  // without points gives an engaged but empty vector instead, so the two cases remain
  // distinguishable.
  StoryboardPrompt prompt{ProductShape::storyboard(state, request, text), std::nullopt};
  if (auto bound = load_bound_product(state, request.project_id)) {
    build_product_fact_constraints(prompt.messages, *bound, true);
    // The ids must keep the order of bound->points, because a number in the model's answer is
    // resolved by position: with points 42 and 7, number 2 means point_ids[1], which is 7. Sorting
    // or filtering here would attach shots to the wrong point.
    std::vector<std::int64_t> ids;
    ids.reserve(bound->points.size());
    for (const auto& point : bound->points) ids.push_back(point.id);
    prompt.point_ids = std::move(ids);
  }
  return prompt;
}

// Reuses the prompt function and drops the ids, so both entries send the same messages. The Result
// is dereferenced unchecked, which holds only while product_storyboard_prompt has no error return.
ChatMessages product_storyboard_messages(AppState& state, const ai::StoryboardGenRequest& request,
                                         std::string_view text) {
  return product_storyboard_prompt(state, request, text)->messages;
}

// The six tables. Columns: key; topic, outline, writing aid, chapter and
// blurb messages; storyboard messages and prompt; story bible, AI image
// generation, novel flag, visual source, bound product.
const ContentType kNovel{"novel",
                         novel_topic_messages,
                         novel_outline_messages,
                         novel_writing_aid_messages,
                         novel_chapter_messages,
                         novel_blurb_messages,
                         novel_storyboard_messages,
                         novel_storyboard_prompt,
                         true,
                         true,
                         true,
                         VisualSource::AiImages,
                         false};

// Five entries are the novel functions themselves, so a change to the novel topic, outline, aid,
// chapter or blurb prompt reaches free works too.
const ContentType kFree{"free",
                        novel_topic_messages,
                        novel_outline_messages,
                        novel_writing_aid_messages,
                        novel_chapter_messages,
                        novel_blurb_messages,
                        free_storyboard_messages,
                        free_storyboard_prompt,
                        true,
                        true,
                        false,
                        VisualSource::Mixed,
                        false};

// Initialisation is by position. The three flags before the visual source are all bool, so
// swapping two of them still compiles and silently changes what the type can do.
const ContentType kKids{"kids",
                        Kids::topic,
                        Kids::outline,
                        Kids::writing_aid,
                        Kids::chapter,
                        Kids::blurb,
                        Kids::storyboard,
                        Kids::storyboard_prompt,
                        true,
                        true,
                        false,
                        VisualSource::AiImages,
                        false};

const ContentType kCourse{"course",
                          Course::topic,
                          Course::outline,
                          Course::writing_aid,
                          Course::chapter,
                          Course::blurb,
                          Course::storyboard,
                          Course::storyboard_prompt,
                          false,
                          true,
                          false,
                          VisualSource::Mixed,
                          false};

// The storyboard pair names the local wrappers rather than ProductShape's own entries; with those,
// the prompt would lack the product facts and point_ids.
const ContentType kProduct{"product",
                           ProductShape::topic,
                           ProductShape::outline,
                           ProductShape::writing_aid,
                           ProductShape::chapter,
                           ProductShape::blurb,
                           product_storyboard_messages,
                           product_storyboard_prompt,
                           false,
                           false,
                           false,
                           VisualSource::Footage,
                           true};

const ContentType kScienceVideo{"science_video",
                                ScienceVideo::topic,
                                ScienceVideo::outline,
                                ScienceVideo::writing_aid,
                                ScienceVideo::chapter,
                                ScienceVideo::blurb,
                                ScienceVideo::storyboard,
                                ScienceVideo::storyboard_prompt,
                                false,
                                true,
                                false,
                                VisualSource::Mixed,
                                false};

// The size must equal the number of tables listed: a larger one leaves null pointers at the end,
// which the lookup loop would dereference.
const std::array<const ContentType*, 6> kContentTypes = {&kNovel, &kScienceVideo, &kProduct, &kCourse, &kKids, &kFree};

}  // namespace

std::span<const ContentType* const> all_content_types() { return kContentTypes; }

// The reference is to a constant with static lifetime, so callers may keep it.
const ContentType& lookup_content_type(std::string_view key) {
  for (const ContentType* type : kContentTypes) {
    if (type->content_key == key) return *type;
  }
  // The result does not show whether the key matched, since a real "novel" key returns the same
  // table.
  return kNovel;
}

std::uint32_t topic_count(const ai::TopicRequest& request) {
  const std::uint32_t count = request.count.value_or(4);
  // The explicit template argument is needed because the literals 1 and 8 are int while count is
  // unsigned, and std::clamp deduces a single type.
  return std::clamp<std::uint32_t>(count, 1, 8);
}

}  // namespace quarnelle::content_type
