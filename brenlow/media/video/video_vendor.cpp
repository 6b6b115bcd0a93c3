// Vendor selection and URL builders of the image-to-video client.

#include "brenlow/media/video/video_vendor.h"

#include "brenlow/client/transport_error.h"
#include "brenlow/protocol/endpoint.h"
#include "brenlow/protocol/text.h"
#include "shared/strict_json.h"

namespace quarnelle::brenlow {
namespace {

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// Accepts a bare base or a complete address: a base ending in "/v1/" becomes
// "/v1/video/generations", and one already ending in that path is only trimmed.
std::string with_path(std::string_view base_url, std::string_view path) {
  std::string url = trim_trailing_slashes(base_url);
  if (!url.ends_with(path)) url += path;
  return url;
}

}  // namespace

// Blank, broken or non-object settings simply mean no relay. With a repeated "video_api" the last
// one decides, and the comparison is exact, so "NewAPI" does not count.
bool is_newapi_relay(std::string_view extra) {
  auto parsed = parse_strict_json(extra, last_repeated_key_wins());
  if (!parsed || !parsed->is_object()) return false;
  auto found = parsed->find("video_api");
  return found != parsed->end() && found->is_string() && found->get<std::string>() == "newapi";
}

// The address is tested before the settings: a "siliconflow" address stays SiliconFlow even if
// extra names the relay. Ark takes whatever matches nothing.
MediaVendorAdapter select_video_vendor(VendorEndpoint endpoint, std::string_view extra) {
  // Despite the name this is the whole address in lower case, so a word in the path matches too.
  // It is a separate copy, unaffected by the later move of endpoint.
  const std::string host = ascii_lower(endpoint.base_url);
  MediaVendorAdapter adapter;
  if (contains(host, "minimaxi")) {
    adapter.vendor = VideoVendor::MiniMax;
  } else if (contains(host, "dashscope")) {
    adapter.vendor = VideoVendor::DashScope;
  } else if (contains(host, "bigmodel") || contains(host, "zhipu")) {
    adapter.vendor = VideoVendor::Zhipu;
  } else if (contains(host, "siliconflow")) {
    adapter.vendor = VideoVendor::SiliconFlow;
  } else if (is_newapi_relay(extra)) {
    adapter.vendor = VideoVendor::NewApi;
  } else {
    adapter.vendor = VideoVendor::Ark;
  }
  adapter.endpoint = std::move(endpoint);
  // A failed build is stored, not reported; submit_video_task and poll_video_task turn it into an
  // error.
  adapter.client = build_endpoint_http_client();
  return adapter;
}

// Works from the settings alone, without building an adapter or a client.
bool video_supports_last_frame(std::string_view base_url, std::string_view extra) {
  if (is_newapi_relay(extra)) return false;
  const std::string host = ascii_lower(base_url);
  return !contains(host, "siliconflow") && !contains(host, "dashscope");
}

VideoRequest default_video_request() { return VideoRequest{}; }

std::string ark_tasks_url(std::string_view base_url) { return with_path(base_url, "/contents/generations/tasks"); }

std::string newapi_video_url(std::string_view base_url) { return with_path(base_url, "/video/generations"); }

}  // namespace quarnelle::brenlow
