#pragma once
// The single-instance guard: the first process listens on 127.0.0.1:47620 and
// answers every newcomer with a fixed 28-byte token; a second process that
// reads that token sends one byte and ends, and the first one brings its main
// window to the front. Anything else on the port (silence, other bytes, no
// listener) leaves the newcomer running unguarded.
// This runs before any window or database work and logs nothing.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string_view>

namespace quarnelle {

inline constexpr std::uint16_t kSingleInstancePort = 47620;
inline constexpr std::string_view kInstanceToken = "QUARNELLE_SINGLE_INSTANCE_V1";
static_assert(kInstanceToken.size() == 28);
inline constexpr unsigned char kHandOverByte = 0x01;
inline constexpr int kInstanceSocketTimeoutMs = 800;

// Owns a socket descriptor; closes it when dropped.
class SocketHandle {
 public:
  SocketHandle() = default;
  explicit SocketHandle(int fd) : fd_(fd) {}
  SocketHandle(SocketHandle&& other) noexcept : fd_(other.release()) {}
  SocketHandle& operator=(SocketHandle&& other) noexcept;
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;
  ~SocketHandle();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

enum class InstanceRole {
  First,      // bound the port; holds the listener
  Second,     // handed over to the running instance; must exit with 0
  Unguarded,  // the port is held by something that is not us; run without a guard
};

struct InstanceClaim {
  InstanceRole role = InstanceRole::Unguarded;
  SocketHandle listener;  // only for First
};

// Steps 1 to 3 of start-up: bind, else hand over, else fall through.
InstanceClaim claim_single_instance(std::uint16_t port = kSingleInstancePort);

// The listener thread's body: serves every newcomer (token out, one byte in,
// then `recall`) at the same time, none waiting for another, each exchange
// limited to kInstanceSocketTimeoutMs on its own; failed or late exchanges
// are dropped silently. Runs until `stop` is requested (never, in the
// program).
void run_single_instance_listener(SocketHandle listener, std::function<void()> recall,
                                  std::stop_token stop = {});

}  // namespace quarnelle
