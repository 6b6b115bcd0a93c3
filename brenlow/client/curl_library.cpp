#include "brenlow/client/curl_library.h"

#include <dlfcn.h>

#include <fmt/format.h>

#include "shared/library_symbols.h"

namespace quarnelle::brenlow {
namespace {

constexpr const char* kLibraryName = "libcurl.so.4";

std::expected<CurlLibrary, std::string> open_curl() {
  const auto fail = [](std::string_view what) {
    const char* reason = ::dlerror();
    return std::unexpected(fmt::format("cannot load {}: {}", kLibraryName, reason ? reason : what));
  };
  // Opened for the rest of the process: requests may start at any time.
  void* library = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return fail("not found");

  decltype(&::curl_global_init) global_init = nullptr;
  CurlLibrary curl;
  const bool complete =
      find_symbol(library, "curl_global_init", global_init) &&
      find_symbol(library, "curl_easy_init", curl.easy_init) &&
      find_symbol(library, "curl_easy_setopt", curl.easy_setopt) &&
      find_symbol(library, "curl_easy_cleanup", curl.easy_cleanup) &&
      find_symbol(library, "curl_easy_strerror", curl.easy_strerror) &&
      find_symbol(library, "curl_multi_init", curl.multi_init) &&
      find_symbol(library, "curl_multi_add_handle", curl.multi_add_handle) &&
      find_symbol(library, "curl_multi_remove_handle", curl.multi_remove_handle) &&
      find_symbol(library, "curl_multi_cleanup", curl.multi_cleanup) &&
      find_symbol(library, "curl_multi_perform", curl.multi_perform) &&
      find_symbol(library, "curl_multi_info_read", curl.multi_info_read) &&
      find_symbol(library, "curl_multi_poll", curl.multi_poll) &&
      find_symbol(library, "curl_multi_strerror", curl.multi_strerror) &&
      find_symbol(library, "curl_slist_append", curl.slist_append) &&
      find_symbol(library, "curl_slist_free_all", curl.slist_free_all) &&
      find_symbol(library, "curl_url", curl.url) && find_symbol(library, "curl_url_set", curl.url_set) &&
      find_symbol(library, "curl_url_get", curl.url_get) &&
      find_symbol(library, "curl_url_cleanup", curl.url_cleanup) && find_symbol(library, "curl_free", curl.free);
  if (!complete) return fail("a function is missing");
  if (CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
    return std::unexpected(fmt::format("cannot initialise {}: error {}", kLibraryName, static_cast<int>(code)));
  return curl;
}

}  // namespace

std::expected<const CurlLibrary*, std::string> load_curl() {
  static const std::expected<CurlLibrary, std::string> loaded = open_curl();
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

}  // namespace quarnelle::brenlow
