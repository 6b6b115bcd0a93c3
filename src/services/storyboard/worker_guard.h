#pragma once
// Long picture work runs in a command's task; should it end by an exception
// (memory exhausted while decoding, a library failure), the command answers
// with its own internal error naming the task instead of a bare text.

#include <exception>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "shared/app_error.h"

namespace quarnelle {

// Runs `work` (answering a Result); an exception becomes Custom with
// `failure_template` ("…异常终止：{}") filled with its text.
template <class Work>
auto run_guarded(std::string_view failure_template, Work&& work) -> decltype(work()) {
  try {
    return std::forward<Work>(work)();
  } catch (const std::exception& error) {
    return fail(AppError::custom(fmt::format(fmt::runtime(failure_template), error.what())));
  } catch (...) {
    return fail(AppError::custom(fmt::format(fmt::runtime(failure_template), "unknown failure")));
  }
}

}  // namespace quarnelle
