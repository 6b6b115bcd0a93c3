#include "rpc/argument_reads.h"

namespace quarnelle::rpc {

namespace {

// The innermost log of this thread. Per thread and only set while a test
// holds a log, so calls of other threads are never noted in it.
thread_local ArgumentReadLog* current_log = nullptr;

}  // namespace

ArgumentReadLog::ArgumentReadLog() : outer_(current_log) { current_log = this; }

ArgumentReadLog::~ArgumentReadLog() { current_log = outer_; }

void ArgumentReadLog::note(std::string_view key) {
  if (current_log != nullptr) current_log->keys_.emplace(key);
}

}  // namespace quarnelle::rpc
