#pragma once
// What the memory benches of the real window share: a novel with chapters,
// characters and shots whose first three shots have a picture, a clip and
// speech, and a film of its first chapter (made with ffmpeg, as a person's
// work has once it is made); and a reading of the web process at rest on the
// works page, as left and after the JavaScript heap has been collected whole.

#include <filesystem>
#include <optional>

#include "window_bench.h"

namespace quarnelle::window_bench {

// Makes the media in `media` (a folder that outlives the program), starts
// `window`'s program with the bench's collecting extension loaded and makes
// the novel described above there: its id, or nothing (said on standard
// error).
std::optional<long long> start_with_memory_work(ProgramWindow& window, const std::filesystem::path& media);

// Back on the works page, resting: what a reading compares is the same page.
// The web process's RSS is sampled each second of the rest: `as_left` is the
// last sample. JavaScriptCore collects the whole heap only once the heap has
// grown enough since its last full collection, never on a timer at rest, so
// that sample lands anywhere between one collection and the next. The page
// then has the collector take the whole heap at once (the bench's extension
// in the web process, collect_garbage_extension.cpp, which the program or
// window must load) and the process rests again: `collected` is the memory
// the page still holds, `heap_mib` the JavaScript heap's own size after the
// collection (0 when the extension is not there).
struct Reading {
  double as_left = 0;
  double collected = 0;
  double heap_mib = 0;
  Json object_counts;  // the heap's objects after the collection, by kind
};
Reading rest_on_works(AppProcess& app);

}  // namespace quarnelle::window_bench
