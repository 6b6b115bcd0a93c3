#include "services/project_package/manifest_reader.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "services/project_package/manifest_byte_stream.h"
#include "services/project_package/manifest_slots.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

using namespace manifest_detail;

constexpr std::size_t kMaxDepth = 256;

class ShotListContainer final : public Container {
 public:
  explicit ShotListContainer(std::vector<StoryboardShot>& target) : target_(target), held_(ordered_json::array()) {}
  Slot* key(std::string, std::string& error) override {
    error = "unexpected key";
    return nullptr;
  }
  Slot* element(std::string&) override {
    held_.push_back(nullptr);
    slot_ = std::make_unique<JsonSlot>(held_.back());
    return slot_.get();
  }
  std::string close() override {
    target_.clear();
    target_.reserve(held_.size());
    for (ordered_json& element : held_) {
      if (element.is_object()) {
        const auto source = element.find("source");
        if (source == element.end() || source->is_null()) element["source"] = "legacy";
      }
      target_.emplace_back();
      RecordSlot<StoryboardShot> slot(target_.back());
      if (std::string error = replay(element, slot); !error.empty()) {
        target_.clear();
        return error;
      }
    }
    held_ = ordered_json::array();
    return {};
  }

 private:
  std::vector<StoryboardShot>& target_;
  ordered_json held_;
  std::unique_ptr<Slot> slot_;
};

class ShotListSlot final : public Slot {
 public:
  explicit ShotListSlot(std::vector<StoryboardShot>& target) : target_(target) {}
  std::string scalar(const ordered_json& value) override { return type_error(value, "a sequence"); }
  std::unique_ptr<Container> open(bool object, std::string& error) override {
    if (object) {
      error = container_type_error(true, "a sequence");
      return nullptr;
    }
    return std::make_unique<ShotListContainer>(target_);
  }

 private:
  std::vector<StoryboardShot>& target_;
};

}  // namespace

// The package's own record, read with the shot list above.
namespace manifest_detail {

#define QN_RECORD(Type, ...)                                       \
  template <>                                                      \
  std::string_view record_name<Type>() {                           \
    return #Type;                                                  \
  }                                                                \
  template <>                                                      \
  const std::vector<ManifestField<Type>>& record_fields<Type>() {      \
    using R = Type;                                                \
    static const std::vector<ManifestField<Type>> fields{__VA_ARGS__}; \
    return fields;                                                 \
  }

QN_RECORD(ProjectPackage, required("format", &R::format), required("version", &R::version),
          with_default("exported_at", &R::exported_at), with_default("include_media", &R::include_media),
          (ManifestField<R>{"project", true, [](R& r) { return make_record_slot(r.project); }}),
          record_list("chapters", &R::chapters), record_list("characters", &R::characters),
          record_list("worldbuilding", &R::worldbuilding), record_list("timeline", &R::timeline),
          (ManifestField<R>{"storyboard_shots", false,
                        [](R& r) { return std::unique_ptr<Slot>(std::make_unique<ShotListSlot>(r.storyboard_shots)); }}),
          record_list("media_tasks", &R::media_tasks), record_list("film_tasks", &R::film_tasks),
          record_list("shot_images", &R::shot_images), record_list("products", &R::products),
          record_list("product_points", &R::product_points), record_list("compliance_ignores", &R::compliance_ignores),
          record_list("film_variants", &R::film_variants))

#undef QN_RECORD

}  // namespace manifest_detail

namespace {

class ManifestHandler {
 public:
  ManifestHandler(ByteStream& stream, ProjectPackage& package) : stream_(stream), root_(package) {}

  bool null() { return scalar(ordered_json(nullptr), stream_.position()); }
  bool boolean(bool value) { return scalar(ordered_json(value), stream_.position()); }
  bool number_integer(std::int64_t value) { return scalar(ordered_json(value), stream_.number_end()); }
  bool number_unsigned(std::uint64_t value) { return scalar(ordered_json(value), stream_.number_end()); }
  bool number_float(double value, const std::string&) { return scalar(ordered_json(value), stream_.number_end()); }
  bool string(std::string& value) { return scalar(ordered_json(std::move(value)), stream_.position()); }
  bool binary(ordered_json::binary_t&) { return fail("unexpected binary value", stream_.position()); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    std::string error;
    Frame& top = stack_.back();
    top.member = top.container->key(std::move(name), error);
    if (!top.member) return fail(error, stream_.position());
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    return fail(describe_json_library_error(error), stream_.position());
  }

  const std::string& error() const { return error_; }

 private:
  struct Frame {
    std::unique_ptr<Container> container;
    bool object = false;
    Slot* member = nullptr;
  };

  bool fail(std::string_view message, JsonPosition at) {
    error_ = fmt::format("{} at line {} column {}", message, at.line, at.column);
    return false;
  }

  Slot* next_slot(std::string& error) {
    if (stack_.empty()) return &root_;
    Frame& top = stack_.back();
    if (top.object) return top.member;
    return top.container->element(error);
  }

  bool scalar(const ordered_json& value, JsonPosition at) {
    std::string error;
    Slot* slot = next_slot(error);
    if (!slot) return fail(error, at);
    if (error = slot->scalar(value); !error.empty()) return fail(error, at);
    return true;
  }

  bool open(bool object) {
    if (stack_.size() >= kMaxDepth)
      return fail(fmt::format("nesting deeper than {} levels", kMaxDepth), stream_.position());
    std::string error;
    Slot* slot = next_slot(error);
    if (!slot) return fail(error, stream_.position());
    auto container = slot->open(object, error);
    if (!container) return fail(error, stream_.position());
    stack_.push_back(Frame{std::move(container), object, nullptr});
    return true;
  }

  bool close() {
    const std::string error = stack_.back().container->close();
    stack_.pop_back();
    if (!error.empty()) return fail(error, stream_.position());
    return true;
  }

  ByteStream& stream_;
  RecordSlot<ProjectPackage> root_;
  std::vector<Frame> stack_;
  std::string error_;
};

}  // namespace

Result<ProjectPackage> read_package_manifest(const ManifestBlockReader& read_block) {
  ByteStream stream(read_block);
  // nlohmann skips a byte order mark silently; a manifest must not carry one.
  if (!stream.at_end() && static_cast<unsigned char>(stream.peek()) == 0xEF)
    return fail(AppError::json("syntax error: unexpected byte order mark at line 1 column 1"));
  ProjectPackage package;
  ManifestHandler handler(stream, package);
  bool ok = false;
  try {
    ok = ordered_json::sax_parse(StreamIterator(&stream), StreamIterator(), &handler,
                                 nlohmann::detail::input_format_t::json, true, false);
  } catch (const StringTooLong& cut) {
    return fail(AppError::json(fmt::format("string longer than {} bytes at line {} column {}",
                                           ByteStream::kMaxStringToken, cut.at.line, cut.at.column)));
  } catch (const std::exception& error) {
    return fail(AppError::json(to_valid_utf8(error.what())));
  }
  if (stream.read_error()) return fail(*stream.read_error());
  if (const auto end = stream.too_long_at())
    return fail(AppError::json(fmt::format("number longer than {} characters at line {} column {}",
                                           ByteStream::kMaxBareToken, end->line, end->column)));
  if (const auto nul = stream.nul_at())
    return fail(AppError::json(fmt::format("syntax error while parsing value - unexpected NUL byte at line {} column {}",
                                           nul->line, nul->column)));
  if (!ok) return fail(AppError::json(handler.error()));
  return package;
}

Result<ProjectPackage> read_package_manifest_text(std::string_view text) {
  std::size_t offset = 0;
  return read_package_manifest([&](char* buffer, std::size_t capacity) -> Result<std::size_t> {
    const std::size_t count = std::min(capacity, text.size() - offset);
    std::memcpy(buffer, text.data() + offset, count);
    offset += count;
    return count;
  });
}

}  // namespace quarnelle