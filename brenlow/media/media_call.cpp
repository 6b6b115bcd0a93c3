/*
 * Makes waiting, reading and sending interruptible by splitting long operations into short steps
 * and asking the caller's abort check between them.
 */
#include "brenlow/media/media_call.h"

#include <thread>


namespace quarnelle::brenlow {

bool MediaCallControl::pause(std::chrono::milliseconds duration) const {
  // A caller-supplied wait replaces the sleep entirely, including its abort checks.
  if (wait) return wait(duration);
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < deadline) {
    if (aborted()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Sleeps at most 20 ms at a time: a 50 ms pause takes steps of about 20, 20 and 10 ms, with an
    // abort check before each.
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
  }
  // Asked once more, so an abort during the last step, or with a zero duration, still counts.
  return !aborted();
}

std::expected<std::string, BodyReadFailure> read_media_body(HttpResponse& response, const MediaCallControl& control) {
  std::string body;
  while (true) {
    if (control.aborted()) return std::unexpected(BodyReadFailure{true, {}});
    // The 100 ms limit bounds the time between abort checks on a silent connection; NotYet just
    // goes round again.
    auto piece = response.next_chunk_for(std::chrono::milliseconds(100));
    if (!piece) return std::unexpected(BodyReadFailure{false, piece.error().description});
    if (piece->kind == BodyPiece::Kind::End) return body;
    if (piece->kind == BodyPiece::Kind::NotYet) continue;
    body += piece->data;
  }
}

std::expected<HttpResponse, HttpError> send_media_request(const HttpClient& client, HttpRequest request,
                                                          const MediaCallControl& control) {
  if (control.abort) return client.send(std::move(request), control.abort);
  return client.send(std::move(request));
}

}  // namespace quarnelle::brenlow
