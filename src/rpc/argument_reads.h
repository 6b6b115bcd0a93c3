#pragma once
// Which argument keys the RPC tools look up on this thread while a log is
// held. The served tool catalogue lists each tool's arguments apart from the
// code that reads them; a test holds a log around a call to compare the two
// key by key, so a key that a tool reads but clients cannot send, or one they
// send that the tool never reads, is seen. Every argument reader goes through
// find_arg (rpc_args.h), which notes its key here.
//
// Thread-safety: a log belongs to the thread that made it; logs nest (the
// inner one hears the keys while it lives).

#include <set>
#include <string>
#include <string_view>

namespace quarnelle::rpc {

class ArgumentReadLog {
 public:
  ArgumentReadLog();
  ~ArgumentReadLog();
  ArgumentReadLog(const ArgumentReadLog&) = delete;
  ArgumentReadLog& operator=(const ArgumentReadLog&) = delete;

  const std::set<std::string>& keys() const { return keys_; }

  // Notes a key looked up on this thread; nothing when no log is held.
  static void note(std::string_view key);

 private:
  std::set<std::string> keys_;
  ArgumentReadLog* outer_;
};

}  // namespace quarnelle::rpc
