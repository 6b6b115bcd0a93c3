#include "services/media/libav_library.h"

#include <dlfcn.h>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "shared/library_symbols.h"
#include "shared/logging.h"

namespace quarnelle {
namespace {

std::optional<LibAv> open_libav() {
  const auto fail = [](const std::string& what) -> std::optional<LibAv> {
    const char* reason = ::dlerror();
    module_logger("quarnelle_lib::services::media")->error("无法加载 {}: {}", what, reason ? reason : "缺少函数");
    return std::nullopt;
  };
  // Opened for the rest of the process: the probe may run at any time.
  const std::string util_name = fmt::format("libavutil.so.{}", LIBAVUTIL_VERSION_MAJOR);
  void* util = ::dlopen(util_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (util == nullptr) return fail(util_name);
  const std::string format_name = fmt::format("libavformat.so.{}", LIBAVFORMAT_VERSION_MAJOR);
  void* format = ::dlopen(format_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (format == nullptr) return fail(format_name);

  const std::string codec_name = fmt::format("libavcodec.so.{}", LIBAVCODEC_VERSION_MAJOR);
  void* codec = ::dlopen(codec_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (codec == nullptr) return fail(codec_name);

  decltype(&::av_log_set_level) set_log_level = nullptr;
  LibAv av;
  if (!find_symbol(util, "av_log_set_level", set_log_level) ||
      !find_symbol(format, "avformat_open_input", av.open_input) ||
      !find_symbol(format, "avformat_find_stream_info", av.find_stream_info) ||
      !find_symbol(format, "avformat_close_input", av.close_input) ||
      !find_symbol(format, "avformat_alloc_context", av.alloc_context) ||
      !find_symbol(format, "avio_alloc_context", av.alloc_io) ||
      !find_symbol(format, "avio_context_free", av.free_io) || !find_symbol(util, "av_malloc", av.malloc) ||
      !find_symbol(util, "av_freep", av.freep) || !find_symbol(format, "av_read_frame", av.read_frame) ||
      !find_symbol(codec, "av_packet_alloc", av.packet_alloc) ||
      !find_symbol(codec, "av_packet_free", av.packet_free) ||
      !find_symbol(codec, "av_packet_unref", av.packet_unref)) {
    return fail(format_name);
  }
  // libavformat's own messages would go to standard error.
  set_log_level(AV_LOG_QUIET);
  return av;
}

}  // namespace

const LibAv* load_libav() {
  static const std::optional<LibAv> loaded = open_libav();
  return loaded ? &*loaded : nullptr;
}

}  // namespace quarnelle
