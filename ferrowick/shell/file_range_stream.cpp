#include "ferrowick/shell/file_range_stream.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace ferrowick::shell {
namespace {

struct RangeState {
  std::optional<quarnelle::InputFile> file;
  std::uint64_t offset = 0;
  std::uint64_t remaining = 0;
};

struct FileRangeStream {
  GInputStream parent;
  RangeState* state;
};

struct FileRangeStreamClass {
  GInputStreamClass parent_class;
};

GType file_range_stream_get_type();

FileRangeStream* as_range_stream(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, file_range_stream_get_type(), FileRangeStream);
}

gssize read_piece(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  RangeState& state = *as_range_stream(stream)->state;
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  if (state.remaining == 0 || count == 0) return 0;
  if (!state.file) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CLOSED, "stream is closed");
    return -1;
  }
  // At most what the caller's buffer holds, and what GIO can report.
  const auto want = static_cast<std::size_t>(
      std::min<std::uint64_t>({count, state.remaining, static_cast<std::uint64_t>(G_MAXSSIZE)}));
  auto got = state.file->read_at(state.offset, static_cast<char*>(buffer), want);
  if (!got) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, got.error().text.c_str());
    return -1;
  }
  if (*got == 0) {
    const std::string text = fmt::format("file ended {} bytes before the length answered", state.remaining);
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, text.c_str());
    return -1;
  }
  state.offset += *got;
  state.remaining -= *got;
  return static_cast<gssize>(*got);
}

gboolean close_stream(GInputStream* stream, GCancellable*, GError**) {
  as_range_stream(stream)->state->file.reset();
  return TRUE;
}

void finalize_stream(GObject* object) {
  delete std::exchange(as_range_stream(object)->state, nullptr);
  G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void class_init(gpointer klass, gpointer) {
  G_OBJECT_CLASS(klass)->finalize = finalize_stream;
  auto* stream_class = G_INPUT_STREAM_CLASS(klass);
  stream_class->read_fn = read_piece;
  stream_class->close_fn = close_stream;
}

void instance_init(GTypeInstance* instance, gpointer) {
  reinterpret_cast<FileRangeStream*>(instance)->state = new RangeState();
}

GType file_range_stream_get_type() {
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(FileRangeStreamClass);
    info.class_init = class_init;
    info.instance_size = sizeof(FileRangeStream);
    info.instance_init = instance_init;
    return g_type_register_static(G_TYPE_INPUT_STREAM, "FerrowickFileRangeStream", &info, GTypeFlags{});
  }();
  return type;
}

}  // namespace

GInputStream* new_file_range_stream(quarnelle::InputFile file, std::uint64_t first, std::uint64_t length) {
  auto* stream = as_range_stream(g_object_new(file_range_stream_get_type(), nullptr));
  stream->state->file.emplace(std::move(file));
  stream->state->offset = first;
  stream->state->remaining = length;
  return G_INPUT_STREAM(stream);
}

}  // namespace ferrowick::shell
