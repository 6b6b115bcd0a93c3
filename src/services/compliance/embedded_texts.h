#pragma once
// Data files compiled into the program (see cmake/EmbedData.cmake and the
// quarnelle_embed_files call in src/CMakeLists.txt).

#include <string_view>

namespace quarnelle::embedded {

// services/compliance/data/builtin_lexicon.json
std::string_view builtin_lexicon_json();
// services/compliance/data/statute_snapshot.txt
std::string_view statute_snapshot_text();

}  // namespace quarnelle::embedded
