#pragma once
// libcurl, opened on the first HTTP request rather than linked into the
// program: linking it pulls its TLS, LDAP, SSH and Kerberos libraries into
// every start, which the desktop window would wait for, while only a request to
// a vendor needs them. The headers fix the library's ABI (libcurl.so.4), so the
// library opened is the one the program was built against.
//
// Thread-safety: load_curl() may be called from any thread; the library is
// opened and globally initialised once and stays open until the process ends.

#include <expected>
#include <string>

#include <curl/curl.h>

namespace quarnelle::brenlow {

// The functions the HTTP client calls, named as in libcurl without "curl_".
struct CurlLibrary {
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_strerror) multi_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_free) free = nullptr;
};

// The library, globally initialised; or why it could not be opened (the same
// reason on every call).
std::expected<const CurlLibrary*, std::string> load_curl();

}  // namespace quarnelle::brenlow
