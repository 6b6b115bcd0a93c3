#pragma once
// libavformat, opened on the first audio or clip probe rather than when the program
// starts: linking it pulls some seventy codec libraries into every start of
// the program, which the desktop window would wait for, while only the probe
// of a voice-over file needs it. The headers fix the library's major version,
// so the library opened is the one the program was built against.
//
// Thread-safety: load_libav() may be called from any thread; the libraries are
// opened once and stay open until the process ends.

extern "C" {
#include <libavcodec/packet.h>
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace quarnelle {

struct LibAv {
  decltype(&::avformat_open_input) open_input = nullptr;
  decltype(&::avformat_find_stream_info) find_stream_info = nullptr;
  decltype(&::avformat_close_input) close_input = nullptr;
  // For reading through a descriptor the program opened and checked itself.
  decltype(&::avformat_alloc_context) alloc_context = nullptr;
  decltype(&::avio_alloc_context) alloc_io = nullptr;
  decltype(&::avio_context_free) free_io = nullptr;
  decltype(&::av_malloc) malloc = nullptr;
  decltype(&::av_freep) freep = nullptr;
  // Reading a file's packets through (the clip check), from libavcodec,
  // which libavformat loads anyway.
  decltype(&::av_read_frame) read_frame = nullptr;
  decltype(&::av_packet_alloc) packet_alloc = nullptr;
  decltype(&::av_packet_free) packet_free = nullptr;
  decltype(&::av_packet_unref) packet_unref = nullptr;
};

// The functions, with libavformat's own messages silenced; none when the
// libraries cannot be opened (the reason is logged once).
const LibAv* load_libav();

}  // namespace quarnelle
