#pragma once
// The one failure of every vendor media adapter of the kit (pictures, video,
// speech): a text meant for the user, in Chinese.

#include <string>

namespace quarnelle::brenlow {

struct MediaError {
  enum class Kind {
    InvalidParam,  // the caller's request is unusable; shown as "参数无效: {}"
    Message,       // anything else; shown as the text itself
    Aborted,       // the caller gave the call up (its abort check answered true)
  };
  Kind kind = Kind::Message;
  std::string text;

  static MediaError invalid_param(std::string text) { return {Kind::InvalidParam, std::move(text)}; }
  static MediaError message(std::string text) { return {Kind::Message, std::move(text)}; }
  static MediaError aborted() { return {Kind::Aborted, "已取消"}; }

  bool is_aborted() const { return kind == Kind::Aborted; }
  // "参数无效: {}" for InvalidParam; the text otherwise.
  std::string display() const;
};

}  // namespace quarnelle::brenlow
