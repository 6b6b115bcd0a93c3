/*
 * Downloads an update package in a background task, resuming from a partial file and moving
 * through several sources until one delivers it. A start request reserves a new generation and
 * control flag under the command and inner locks, publishes the "downloading" phase and then
 * spawns the task. The task holds the download lock for its whole life, so two runs do not write
 * the partial file at once. Each attempt streams a response into that file, and its outcome
 * decides whether to retry, change source, stop or verify. A package that passes the signature
 * check gets its final name and becomes ready to install.
 */
#include "services/updater/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <deque>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "services/updater/error_texts.h"
#include "services/updater/http_body.h"
#include "services/updater/package_files.h"
#include "services/updater/signature.h"
#include "services/updater/sources.h"
#include "shared/atomic_file.h"
#include "shared/logging.h"
#include "shared/os_error.h"

namespace quarnelle::updater {
namespace fs = std::filesystem;

namespace {

using TimePoint = Clock::time_point;

// Counts failures in a row without new bytes; an attempt that received data sets the count back to
// zero.
constexpr int kFailuresBeforeNextSource = 3;
constexpr auto kSpeedWindow = std::chrono::seconds(3);
// A shorter span would turn a burst of chunks into a wildly high speed, so it is reported as 0.
constexpr auto kMinSpeedSpan = std::chrono::milliseconds(200);

auto logger() { return module_logger(kLogTarget); }

// Tells the source loop what to do after one attempt: Completed goes on to verification,
// Interrupted settles the stop request, Retryable tries the same source again, Unavailable moves
// to the next source at once, and Fatal ends the run because another source would not help.
struct AttemptOutcome {
  enum class Kind { Completed, Interrupted, Retryable, Unavailable, Fatal };
  Kind kind = Kind::Completed;
  std::string message;
  // Set only for Retryable, when the attempt added bytes to the partial file before it broke off.
  bool progress = false;
  std::uint8_t stop = kControlRun;  // Interrupted: the control value seen

  static AttemptOutcome completed() { return {Kind::Completed, {}, false, kControlRun}; }
  static AttemptOutcome interrupted(std::uint8_t stop) { return {Kind::Interrupted, {}, false, stop}; }
  static AttemptOutcome retryable(std::string message, bool progress) {
    return {Kind::Retryable, std::move(message), progress, kControlRun};
  }
  static AttemptOutcome unavailable(std::string message) { return {Kind::Unavailable, std::move(message)}; }
  static AttemptOutcome fatal(std::string message) { return {Kind::Fatal, std::move(message)}; }
};

// Closes the descriptor on every way out of an attempt. Copying is disabled because two owners
// would close the same number twice; a negative value from a failed open is left alone.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// One run of the task with what every step needs.
class DownloadRun {
 public:
  // The job is kept by reference and must outlive the run. The members are declared in the order
  // they depend on each other, since the paths are built from the directory and the name. Without
  // a declared size the limit is kMaxPackageBytes; a smaller declared size lowers it, a larger one
  // does not raise it.
  DownloadRun(const DownloadJob& job, fs::path cache_dir)
      : job_(job),
        handle_(*job.handle),
        timings_(job.core->options.timings),
        cache_dir_(std::move(cache_dir)),
        name_(package_name(job.release->download_url)),
        partial_(cache_dir_ / (name_ + ".part")),
        final_(cache_dir_ / name_),
        size_limit_(std::min(job.release->declared_size.value_or(kMaxPackageBytes), kMaxPackageBytes)) {}

  void run();

 private:
  // The control value, or "superseded" when the runtime is stopping.
  std::uint8_t stop_value() const {
    // A request stored in the flag takes precedence over the shutdown check, so a pause or cancel
    // is still settled as such.
    const std::uint8_t value = job_.control->load();
    if (value != kControlRun) return value;
    return handle_.runtime().stopping() ? kControlSuperseded : kControlRun;
  }
  TimePoint now() const { return handle_.runtime().clock().now(); }
  // Changes carry the run's generation, which ties them to this run and not to a later one.
  bool update(const std::function<void(UpdaterInner&)>& change) const {
    return update_for_run(handle_, job_.generation, change);
  }
  void fail(const std::string& message) { set_update_error(handle_, job_.generation, message, failures_); }
  void settle(std::uint8_t stop) const { settle_stopped_download(handle_, job_.generation, cache_dir_, stop); }

  // Spends the pause before a retry; the stop value when a request came.
  std::uint8_t wait_before_retry() const;
  AttemptOutcome attempt(const brenlow::HttpClient& client, const Source& source);
  AttemptOutcome stream_body(brenlow::HttpResponse& response, int fd, std::uint64_t offset, std::uint64_t total);
  // Ends a download that grew past the size limit; its bytes can never be
  // the package, so the partial file goes.
  AttemptOutcome refuse_oversized() const;
  void verify_and_keep();

  const DownloadJob& job_;
  const AppHandle& handle_;
  const UpdaterTimings& timings_;
  fs::path cache_dir_;
  std::string name_;
  fs::path partial_;
  fs::path final_;
  // The manifest's declared size, and never more than kMaxPackageBytes.
  std::uint64_t size_limit_;
  std::vector<SourceFailure> failures_;
};

// Accepts a header made of digits alone. "1048576" gives that number, while an empty header, "12,
// 12" or a value too large for 64 bits gives none and the size counts as unknown.
std::optional<std::uint64_t> exact_length(const brenlow::HttpResponse& response) {
  const std::string text = response.header("content-length");
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Averages over the samples kept and needs at least one of them. Samples of 0 bytes at 0 s and
// 4,000,000 bytes at 2 s give 2,000,000 bytes per second; a single sample has no span and gives 0.
std::uint64_t speed_of(const std::deque<std::pair<TimePoint, std::uint64_t>>& samples) {
  const auto span = samples.back().first - samples.front().first;
  if (span < kMinSpeedSpan) return 0;
  const double seconds = std::chrono::duration<double>(span).count();
  const std::uint64_t bytes =
      samples.back().second > samples.front().second ? samples.back().second - samples.front().second : 0;
  return static_cast<std::uint64_t>(static_cast<double>(bytes) / seconds);
}

std::uint8_t DownloadRun::wait_before_retry() const {
  auto& clock = handle_.runtime().clock();
  // Sleeps in steps, so a wait of 3000 ms with a step of 500 ms takes at most six sleeps. The step
  // must be above zero or the loop would not advance.
  for (auto waited = std::chrono::milliseconds(0); waited < timings_.retry_wait; waited += timings_.retry_step) {
    if (auto stop = stop_value(); stop != kControlRun) return stop;
    clock.sleep_until(clock.now() + timings_.retry_step, [this] { return stop_value() != kControlRun; });
  }
  // Checks once more, because a request may have arrived during the last sleep.
  return stop_value();
}

AttemptOutcome DownloadRun::attempt(const brenlow::HttpClient& client, const Source& source) {
  std::uint64_t offset = partial_file_size(partial_);
  brenlow::HttpRequest request("GET", source.url);
  request.header("Accept", "application/octet-stream");
  // Byte positions start at zero, so with 1000 bytes on disk "bytes=1000-" asks for the first one
  // still missing.
  if (offset > 0) request.header("Range", fmt::format("bytes={}-", offset));
  auto response = client.send(std::move(request), [this] { return stop_value() != kControlRun; });
  if (!response) {
    if (response.error().kind == brenlow::HttpErrorKind::Aborted) return AttemptOutcome::interrupted(stop_value());
    return AttemptOutcome::retryable("连接失败：" + updater_error_chain(response.error()), false);
  }

  int open_flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  switch (response->status()) {
    case 200:
      // A 200 carries the whole package even if a range was requested. The file is emptied and
      // counting starts at zero; appending would put a full copy behind the old bytes.
      offset = 0;
      open_flags |= O_TRUNC;
      break;
    case 206: open_flags |= O_APPEND; break;
    case 416: {
      // Without the partial file the next attempt sends no Range header and starts from the
      // beginning.
      std::error_code ignored;
      fs::remove(partial_, ignored);
      return AttemptOutcome::retryable("本地断点和服务器文件对不上，已清掉重下", false);
    }
    default: {
      const int status = response->status();
      std::string message = http_status_text(status, read_body_start(*response));
      // These answers are taken as final for this source, so it is dropped without using up its
      // retries.
      if (status == 403 || status == 404 || status == 410) return AttemptOutcome::unavailable(std::move(message));
      return AttemptOutcome::retryable(std::move(message), false);
    }
  }

  const auto length = exact_length(*response);
  // Content-Length covers only the bytes of this response: 1000 bytes kept plus a length of 4000
  // make a total of 5000. A total of 0 means unknown.
  const std::uint64_t total = length ? offset + *length : 0;
  if (total > size_limit_) return refuse_oversized();
  update([&](UpdaterInner& inner) {
    inner.snapshot.downloaded = offset;
    inner.snapshot.total = total;
  });

  // Opened only after the status and size checks, so a refused response does not truncate the
  // bytes already kept.
  UniqueFd fd(::open(partial_.c_str(), open_flags, 0666));
  if (fd.get() < 0) return AttemptOutcome::fatal("无法写入更新包：" + io_error_from_errno(errno).text);
  return stream_body(*response, fd.get(), offset, total);
}

// Writes the body to the file piece by piece, checking for a stop request between pieces. Bytes
// already written stay on disk when the attempt is interrupted or fails with a retryable error,
// which is what lets the next attempt resume.
AttemptOutcome DownloadRun::stream_body(brenlow::HttpResponse& response, int fd, std::uint64_t offset,
                                        std::uint64_t total) {
  const std::uint64_t attempt_start = offset;
  std::uint64_t downloaded = offset;
  // Seeding with the starting offset keeps resumed bytes out of the speed, which then covers this
  // attempt only.
  std::deque<std::pair<TimePoint, std::uint64_t>> samples{{now(), offset}};
  TimePoint last_data = now();
  TimePoint last_emit = now();
  auto made_progress = [&] { return downloaded > attempt_start; };

  while (true) {
    if (auto stop = stop_value(); stop != kControlRun) return AttemptOutcome::interrupted(stop);
    // Waiting in slices brings the loop back to the stop check even when the server sends nothing.
    auto piece = response.next_chunk_for(timings_.wait_slice);
    if (!piece) return AttemptOutcome::retryable(updater_error_chain(piece.error()), made_progress());
    if (piece->kind == brenlow::BodyPiece::Kind::End) break;
    if (piece->kind == brenlow::BodyPiece::Kind::NotYet) {
      // Measured from the last piece received, or from the start of the body if none has come;
      // slow but steady data does not count as a stall.
      if (now() - last_data >= timings_.stall_limit) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timings_.stall_limit).count();
        return AttemptOutcome::retryable(fmt::format("超过 {} 秒没收到数据", seconds), made_progress());
      }
      continue;
    }

    if (auto written = write_all_to_fd(fd, piece->data); !written)
      return AttemptOutcome::fatal("写入更新包失败（磁盘空间不足？）：" + written.error().text);
    downloaded += piece->data.size();
    // Checked while streaming as well, because the length may have been missing or smaller than
    // what the server sends.
    if (downloaded > size_limit_) return refuse_oversized();
    const TimePoint at = now();
    last_data = at;
    // Old samples are dropped afterwards, but two remain so a speed can still be computed. With
    // samples at 0, 1, 2 and 5 s, the first two go and the span is 3 s.
    samples.emplace_back(at, downloaded);
    while (samples.size() > 2 && at - samples.front().first > kSpeedWindow) samples.pop_front();

    // Limits how often the snapshot changes; the exact final count is published after the loop.
    if (at - last_emit >= timings_.emit_interval) {
      last_emit = at;
      const std::uint64_t speed = speed_of(samples);
      update([&](UpdaterInner& inner) {
        inner.snapshot.downloaded = downloaded;
        inner.snapshot.speed = speed;
      });
    }
  }

  (void)::fsync(fd);
  // A short file is kept: with 4200 of 5000 bytes received, the next attempt asks for the rest
  // from byte 4200. With an unknown total this check is skipped and the signature check has to
  // catch a truncated package.
  if (total != 0 && total != downloaded)
    return AttemptOutcome::retryable(fmt::format("下载不完整（{} / {} 字节）", downloaded, total), made_progress());
  update([&](UpdaterInner& inner) {
    inner.snapshot.downloaded = downloaded;
    inner.snapshot.total = downloaded;
  });
  return AttemptOutcome::completed();
}

AttemptOutcome DownloadRun::refuse_oversized() const {
  std::error_code ignored;
  fs::remove(partial_, ignored);
  update([](UpdaterInner& inner) {
    inner.snapshot.downloaded = 0;
    inner.snapshot.total = 0;
  });
  // Names the limit that applied: the declared size when it lies within the general maximum,
  // otherwise the maximum itself.
  if (job_.release->declared_size && *job_.release->declared_size <= kMaxPackageBytes)
    return AttemptOutcome::fatal(
        fmt::format("更新包比更新清单声明的 {} 字节大，已删除", *job_.release->declared_size));
  return AttemptOutcome::fatal(fmt::format("更新包超过 {} 上限", format_megabytes(kMaxPackageBytes)));
}

// Checks the signature while the package still has its partial name, so the final name is given
// only after the check has passed. The phase, sizes and path of the ready package are then
// published in one update, which keeps installation from seeing "ready" without a path.
void DownloadRun::verify_and_keep() {
  update([](UpdaterInner& inner) {
    inner.snapshot.phase = UpdatePhase::Verifying;
    inner.snapshot.speed = 0;
  });
  std::expected<void, std::string> verified;
  if (auto key = read_updater_pubkey(job_.core->options.channel); !key) {
    verified = std::unexpected(key.error());
  } else {
    try {
      verified = verify_package_file(partial_, job_.release->signature, *key);
    } catch (const std::exception& error) {
      verified = std::unexpected(fmt::format("校验任务异常：{}", error.what()));
    }
  }

  if (!verified) {
    std::error_code ignored;
    // Resuming would keep the rejected bytes and fail the check again, so the next download has to
    // start from nothing.
    fs::remove(partial_, ignored);
    update([](UpdaterInner& inner) {
      inner.snapshot.downloaded = 0;
      inner.snapshot.total = 0;
    });
    fail("更新包签名校验失败，已删除，请重新下载：" + verified.error());
    return;
  }

  std::error_code error;
  // Both names lie in the same directory, so this is a plain rename without copying the package.
  fs::rename(partial_, final_, error);
  if (error) {
    fail("保存更新包失败：" + io_error_from_errno(error.value()).text);
    return;
  }
  // Written after the rename, so the record does not name a package file that has yet to appear.
  write_package_meta(cache_dir_, PackageMeta{job_.release->version, job_.release->signature, name_});
  const std::uint64_t size = partial_file_size(final_);
  logger()->info("[updater] {} 下载完成并已验签（{}）", job_.release->version, format_megabytes(size));
  update([&](UpdaterInner& inner) {
    inner.snapshot.phase = UpdatePhase::Ready;
    inner.snapshot.downloaded = size;
    inner.snapshot.total = size;
    inner.snapshot.speed = 0;
    inner.snapshot.notice.reset();
    inner.ready_package = final_;
  });
}

// Works through the sources in order, all of them sharing one partial file. The run ends with a
// verified package, a settled stop request or an error; once the sources are used up, the error
// carries the failures collected on the way.
void DownloadRun::run() {
  // The list names what may stay, so other files left from earlier downloads go while the bytes to
  // resume from are kept.
  prune_update_cache(cache_dir_, {partial_});
  if (job_.restart) {
    std::error_code ignored;
    fs::remove(partial_, ignored);
    update([](UpdaterInner& inner) {
      inner.snapshot.downloaded = 0;
      inner.snapshot.total = 0;
    });
  }
  auto client = build_download_client(*job_.core);
  if (!client) {
    fail(client.error());
    return;
  }

  const auto sources = attempt_order(
      collect_download_sources(job_.release->download_url, job_.release->version, job_.release->manifest,
                               job_.core->options.extra_mirrors),
      job_.start_index);
  std::optional<std::string> given_up;
  for (const auto& source : sources) {
    // Read before the first attempt on this source, so the notice shows how much the previous ones
    // left behind.
    const std::uint64_t kept = partial_file_size(partial_);
    update([&](UpdaterInner& inner) {
      inner.snapshot.source = source.name;
      inner.snapshot.source_index = source.index;
      if (given_up)
        inner.snapshot.notice =
            fmt::format("{} 连接中断，已切换到 {} 继续下载（已保留 {}）", *given_up, source.name, format_megabytes(kept));
    });
    // Each source starts with its own count, so failures of the previous one do not shorten its
    // chances.
    int consecutive_failures = 0;
    bool next_source = false;
    while (!next_source) {
      AttemptOutcome outcome = attempt(*client, source);
      switch (outcome.kind) {
        case AttemptOutcome::Kind::Completed:
          verify_and_keep();
          return;
        case AttemptOutcome::Kind::Interrupted:
          settle(outcome.stop);
          return;
        case AttemptOutcome::Kind::Fatal:
          fail(outcome.message);
          return;
        case AttemptOutcome::Kind::Unavailable:
          logger()->warn("[updater] {} 不可用：{}", source.name, outcome.message);
          failures_.push_back({source.name, outcome.message});
          next_source = true;
          break;
        case AttemptOutcome::Kind::Retryable:
          logger()->warn("[updater] {} 下载中断：{}", source.name, outcome.message);
          // Two failures without data, then one that received some, bring the count to 0, and
          // three more empty failures are needed before the source is dropped.
          consecutive_failures = outcome.progress ? 0 : consecutive_failures + 1;
          if (consecutive_failures >= kFailuresBeforeNextSource) {
            failures_.push_back({source.name, outcome.message});
            next_source = true;
          } else if (auto stop = wait_before_retry(); stop != kControlRun) {
            settle(stop);
            return;
          }
          break;
      }
    }
    // Set only when a source is abandoned, so the first source shows no switching notice.
    given_up = source.name;
  }
  fail("所有下载源都失败了");
}

}  // namespace

// Starts a download or answers with the current snapshot when there is nothing to start. While a
// package is being verified, is ready or is being installed, the request changes nothing, even
// with a source or a restart given.
std::expected<Snapshot, std::string> start_update_download(AppHandle& handle, std::optional<std::uint64_t> source_index,
                                                           bool restart) {
  auto found = updater_kit_state(handle);
  if (!found) return std::unexpected(found.error());
  std::shared_ptr<UpdaterCore> core = std::move(*found);
  std::lock_guard command(core->command_lock);

  DownloadJob job{&handle, core, nullptr, 0, nullptr, 0, restart};
  {
    auto lock = lock_updater_inner(*core);
    auto& inner = core->inner;
    switch (inner.snapshot.phase) {
      case UpdatePhase::Verifying:
      case UpdatePhase::Ready:
      case UpdatePhase::Installing: return inner.snapshot;
      case UpdatePhase::Downloading:
        if (!source_index && !restart) return inner.snapshot;
        // The old task sees this value and ends by itself; the new one waits for the download lock
        // until then.
        inner.control->store(kControlSuperseded);
        break;
      default: break;
    }
    if (!inner.release) return std::unexpected(std::string(kNoReleaseText));
    job.release = inner.release;
    // Without a chosen source the download goes on with the one used last, or with index 0 if
    // there was none.
    job.start_index = source_index ? *source_index : inner.snapshot.source_index.value_or(0);
    job.generation = ++inner.generation;
    // A new flag is made instead of resetting the old one, because the task being replaced still
    // reads the old flag and must go on seeing that it was superseded.
    inner.control = std::make_shared<std::atomic<std::uint8_t>>(kControlRun);
    job.control = inner.control;
  }

  // Published before the task is spawned; done afterwards, it could overwrite a state the task had
  // already reported.
  update_for_run(handle, job.generation, [](UpdaterInner& inner) {
    inner.snapshot.phase = UpdatePhase::Downloading;
    inner.snapshot.speed = 0;
    inner.snapshot.error.reset();
    inner.snapshot.notice.reset();
    inner.snapshot.failures.clear();
    inner.snapshot.restored = false;
  });
  // The task owns a copy of the job, whose shared pointers keep the core, release and flag alive.
  // The handle is a bare pointer and must outlive the task.
  handle.runtime().spawn([job] { run_update_download(job); });
  return current_update_snapshot(handle);
}

std::expected<Snapshot, std::string> updater_start(AppHandle& handle) {
  return start_update_download(handle, std::nullopt, false);
}

// Since a source index is always passed on, this replaces a running download, whereas the plain
// start leaves it running.
std::expected<Snapshot, std::string> updater_start_with(AppHandle& handle, std::uint64_t source_index, bool restart) {
  return start_update_download(handle, source_index, restart);
}

void run_update_download(const DownloadJob& job) {
  // Held until the run is over, so a replaced run has finished with the partial file before this
  // one reads its size.
  std::lock_guard downloading(job.core->download_lock);
  auto cache_dir = updater_cache_dir(job.core->options);
  if (!cache_dir) {
    set_update_error(*job.handle, job.generation, "无法创建更新包缓存目录：" + cache_dir.error(), {});
    return;
  }
  std::error_code error;
  fs::create_directories(*cache_dir, error);
  if (error) {
    set_update_error(*job.handle, job.generation,
                     "无法创建更新包缓存目录：" + io_error_from_errno(error.value()).text, {});
    return;
  }
  DownloadRun(job, std::move(*cache_dir)).run();
}

}  // namespace quarnelle::updater
