// Finding ffmpeg and installing a downloaded copy, against a loopback server
// that serves archives made in the test.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "database/settings_store.h"
#include "film/media_fixtures.h"
#include "services/ffmpeg/ffmpeg_install.h"
#include "services/ffmpeg/ffmpeg_location.h"
#include "shared/sha256.h"
#include "support/headless_app.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestApp;

// Hides Debian's ffmpeg from the search path while it lives.
class NoFfmpegOnPath {
 public:
  NoFfmpegOnPath() : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") { ::setenv("PATH", "/nonexistent", 1); }
  ~NoFfmpegOnPath() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

// Serves fixed files and redirects on 127.0.0.1; every other path answers 404.
class ArchiveServer {
 public:
  ArchiveServer() {
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      if (auto moved = redirects_.find(request.path); moved != redirects_.end()) {
        response.set_redirect(moved->second, 302);
        return;
      }
      auto found = files_.find(request.path);
      if (found == files_.end()) {
        response.status = 404;
        return;
      }
      response.set_content(found->second, "application/octet-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~ArchiveServer() {
    server_.stop();
    thread_.join();
  }
  void put(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(body);
  }
  void redirect(const std::string& path, std::string location) {
    std::lock_guard lock(mutex_);
    redirects_[path] = std::move(location);
  }
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  httplib::Server server_;
  std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::string> redirects_;
  int port_ = 0;
  std::thread thread_;
};

const std::string kExecutable = "#!/bin/sh\necho fake ffmpeg\n";

// A tar.xz of the files under `root`, entries in name order.
std::string make_tar_xz(const fs::path& root, const fs::path& out) {
  auto outcome = testing::run_program({"tar", "--sort=name", "-cJf", out.string(), "-C", root.string(), "."});
  EXPECT_EQ(outcome.exit_code, 0);
  return testing::read_file(out);
}

struct ZipEntry {
  std::string name;
  std::string content;
  bool symlink = false;
};

std::string make_zip(const fs::path& out, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  for (const auto& entry : entries) {
    zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    const zip_uint32_t mode = entry.symlink ? 0120777 : 0100755;
    zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, mode << 16);
  }
  EXPECT_EQ(zip_close(archive), 0);
  return testing::read_file(out);
}

std::vector<std::string> phases(const TestApp& app) {
  std::vector<std::string> out;
  for (const auto& payload : app.events->payloads("ffmpeg://download-progress")) {
    out.push_back(payload["phase"].get<std::string>() + ":" + payload["message"].get<std::string>());
  }
  return out;
}

class FfmpegInstall : public ::testing::Test {
 protected:
  Result<std::string> install(const std::string& url, std::optional<std::string> digest = std::nullopt) {
    EXPECT_TRUE(upsert_app_config(app.state().db, "ffmpeg_download_url", url));
    if (digest) {
      EXPECT_TRUE(upsert_app_config(app.state().db, "ffmpeg_download_sha256", *digest));
    }
    NoFfmpegOnPath hidden;
    return ensure_ffmpeg_installed(app.state().db, app.data_dir(), *app.handle());
  }
  fs::path target() const { return app.data_dir() / "bin" / "ffmpeg"; }

  TestApp app;
  ArchiveServer server;
  TempDir work{"film-archives"};
};

TEST_F(FfmpegInstall, AVerifiedTarXzInstallsTheBinFfmpegEntry) {
  testing::write_file(work / "tree/ffmpeg/ffprobe", "probe");
  testing::write_file(work / "tree/ffmpeg/bin/ffmpeg", kExecutable);
  const std::string archive = make_tar_xz(work / "tree", work / "a.tar.xz");
  server.put("/dl/ffmpeg.tar.xz", archive);
  server.put("/dl/ffmpeg.tar.xz.sha256", sha256_hex(archive) + "  ffmpeg.tar.xz\n");

  auto installed = install(server.url("/dl/ffmpeg.tar.xz"));
  ASSERT_TRUE(installed) << display_app_error(installed.error());
  EXPECT_EQ(*installed, target().string());
  EXPECT_EQ(testing::read_file(target()), kExecutable);
  struct stat info {};
  ASSERT_EQ(::stat(target().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_EQ(phases(app), (std::vector<std::string>{"downloading:正在下载 ffmpeg（首次较慢，约 40-160MB）…",
                                                   "extracting:正在解压 ffmpeg…", "done:ffmpeg 已就绪"}));
  // Installed now: found without a download, and reported as bundled.
  auto status = app.invoke("ffmpeg_status");
  EXPECT_EQ(status.value.dump(),
            nlohmann::ordered_json({{"installed", true}, {"path", target().string()}, {"source", "bundled"}}).dump());
}

TEST_F(FfmpegInstall, RefusalsInstallNothing) {
  testing::write_file(work / "tree/ffmpeg/bin/ffmpeg", kExecutable);
  const std::string archive = make_tar_xz(work / "tree", work / "a.tar.xz");
  server.put("/good.tar.xz", archive);
  server.put("/bad-sum.tar.xz", archive);
  server.put("/bad-sum.tar.xz.sha256", std::string(64, '0') + "\n");
  server.put("/no-sum.tar.xz", archive);
  server.put("/junk-sum.tar.xz", archive);
  server.put("/junk-sum.tar.xz.sha256", "not a digest\n");

  struct Case {
    std::string url;
    std::optional<std::string> digest;
    std::string error;  // the start of the error text
    std::string last_event;
  };
  std::vector<Case> cases = {
      {server.url("/missing.tar.xz"), std::nullopt, "下载 ffmpeg HTTP 404（可在 设置 配置 ffmpeg_download_url 换镜像）",
       "failed:下载 ffmpeg HTTP 404"},
      {server.url("/bad-sum.tar.xz"), std::nullopt, "ffmpeg 下载内容校验不一致（SHA-256 应为 0000",
       "failed:ffmpeg 下载内容校验不一致"},
      {server.url("/good.tar.xz"), std::string(64, 'a'), "ffmpeg 下载内容校验不一致",
       "failed:ffmpeg 下载内容校验不一致"},
      {server.url("/no-sum.tar.xz"), std::nullopt, "下载 ffmpeg 校验文件 HTTP 404",
       "failed:下载 ffmpeg 校验文件 HTTP 404"},
      {server.url("/junk-sum.tar.xz"), std::nullopt, "ffmpeg 校验文件格式不对", "failed:ffmpeg 校验文件格式不对"},
      {"http://192.0.2.1/ffmpeg.tar.xz", std::nullopt, "下载 ffmpeg 失败: 只接受 https 下载地址", ""},
      {"ftp://127.0.0.1/ffmpeg.tar.xz", std::nullopt, "下载 ffmpeg 失败: 只接受 https 下载地址", ""},
      {"http://127.0.0.1.example.com/ffmpeg.tar.xz", std::nullopt, "下载 ffmpeg 失败: 只接受 https 下载地址", ""},
      {"http://127.evil.example/ffmpeg.tar.xz", std::nullopt, "下载 ffmpeg 失败: 只接受 https 下载地址", ""},
  };
  // Plain http only from a loopback address literal in its plain form: a
  // resolver reads the others as names, octal or hex, so they could lead
  // anywhere.
  const std::string port = ":" + std::to_string(server.port());
  for (const std::string& host : std::vector<std::string>{
           "127.0.0.019", "127.0.0.08", "127.1", "0177.0.0.1", "0x7f.0.0.1", "2130706433", "127.0.0.256", "127.0.0.1.",
           "localhost", "LOCALHOST", "[::ffff:127.0.0.1]", "[::1%25lo]", "127.0.0.1" + port + "@mirror.evil.test"}) {
    cases.push_back({"http://" + host + port + "/good.tar.xz", std::nullopt,
                     "下载 ffmpeg 失败: 只接受 https 下载地址（http://" + host, ""});
  }
  for (const auto& c : cases) {
    app.events->clear();
    ASSERT_TRUE(upsert_app_config(app.state().db, "ffmpeg_download_sha256", c.digest.value_or("")));
    auto result = install(c.url);
    ASSERT_FALSE(result) << c.url;
    EXPECT_EQ(result.error().kind, AppErrorKind::Custom);
    EXPECT_TRUE(result.error().text.starts_with(c.error)) << result.error().text;
    auto seen = phases(app);
    EXPECT_EQ(seen.empty() ? "" : seen.back(), c.last_event) << c.url;
    EXPECT_FALSE(fs::exists(target())) << c.url;
    EXPECT_FALSE(fs::exists(target().parent_path() / ".ffmpeg.download")) << c.url;
  }
}

// A redirect is held to the rule of the first address: plain http never
// leaves loopback, for the archive and for its checksum file alike.
TEST_F(FfmpegInstall, RedirectsAreHeldToTheSameRule) {
  testing::write_file(work / "tree/ffmpeg/bin/ffmpeg", kExecutable);
  const std::string archive = make_tar_xz(work / "tree", work / "a.tar.xz");
  const std::string digest = sha256_hex(archive);
  const std::string port = ":" + std::to_string(server.port());
  server.put("/good.tar.xz", archive);
  server.put("/elsewhere.tar.xz", archive);
  server.redirect("/to-evil.tar.xz", "http://mirror.evil.test/ffmpeg.tar.xz");
  server.redirect("/to-odd.tar.xz", "http://127.0.0.019" + port + "/good.tar.xz");
  server.redirect("/to-name.tar.xz", "http://localhost" + port + "/good.tar.xz");
  server.redirect("/to-evil-twice.tar.xz", "/to-evil.tar.xz");
  server.redirect("/to-local.tar.xz", server.url("/good.tar.xz"));
  server.put("/sum-moved.tar.xz", archive);
  server.redirect("/sum-moved.tar.xz.sha256", "http://mirror.evil.test/ffmpeg.tar.xz.sha256");

  struct Case {
    std::string path;
    std::optional<std::string> digest;
    std::string refused;  // the refused address; empty: installs kExecutable
  };
  const std::vector<Case> cases = {
      {"/to-evil.tar.xz", digest, "http://mirror.evil.test/ffmpeg.tar.xz"},
      {"/to-odd.tar.xz", digest, "http://127.0.0.019" + port + "/good.tar.xz"},
      {"/to-name.tar.xz", digest, "http://localhost" + port + "/good.tar.xz"},
      {"/to-evil-twice.tar.xz", digest, "http://mirror.evil.test/ffmpeg.tar.xz"},
      {"/sum-moved.tar.xz", std::nullopt, "http://mirror.evil.test/ffmpeg.tar.xz.sha256"},
      {"/to-local.tar.xz", digest, ""},
  };
  for (const auto& c : cases) {
    fs::remove(target());
    auto result = install(server.url(c.path), c.digest.value_or(""));
    if (c.refused.empty()) {
      ASSERT_TRUE(result) << c.path << ": " << display_app_error(result.error());
      EXPECT_EQ(testing::read_file(target()), kExecutable);
      continue;
    }
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error().kind, AppErrorKind::Custom);
    EXPECT_EQ(result.error().text,
              "下载 ffmpeg 失败: 只接受 https 下载地址（" + c.refused + "），请在 设置 修改 ffmpeg_download_url")
        << c.path;
    EXPECT_FALSE(fs::exists(target())) << c.path;
    EXPECT_FALSE(fs::exists(target().parent_path() / ".ffmpeg.download")) << c.path;
  }
}

TEST_F(FfmpegInstall, ArchiveLayouts) {
  // Tar: the only "ffmpeg" is a hard link to another file.
  testing::write_file(work / "links/a_real", kExecutable);
  fs::create_directories(work / "links/bin");
  fs::create_hard_link(work / "links/a_real", work / "links/bin/ffmpeg");
  const std::string hard_linked = make_tar_xz(work / "links", work / "links.tar.xz");
  // Tar: a name that only begins with "ffmpeg".
  testing::write_file(work / "prefix/ffmpeg-6.1/ffmpeg.exe", kExecutable);
  const std::string prefixed = make_tar_xz(work / "prefix", work / "prefix.tar.xz");
  const std::string backslashes =
      make_zip(work / "b.zip", {{"build\\bin\\ffprobe", "probe"}, {"build\\bin\\ffmpeg", kExecutable}});
  const std::string symlinked = make_zip(work / "s.zip", {{"bin/ffmpeg", "/usr/bin/ffmpeg", true}});

  struct Case {
    std::string path;
    std::string body;
    std::string error;  // empty: installs kExecutable
  };
  const std::vector<Case> cases = {
      {"/hard.tar.xz", hard_linked, "ffmpeg 压缩包内未找到可执行文件"},
      {"/prefix.tar.xz", prefixed, "ffmpeg 压缩包内未找到可执行文件"},
      {"/symlink.zip", symlinked, "ffmpeg 压缩包内未找到可执行文件"},
      {"/not-xz.tar.xz", "plain bytes", "解压 ffmpeg xz 失败: "},
      // A query string hides the .tar.xz ending: the body is read as ZIP.
      {"/query.tar.xz?mirror=1", hard_linked, "解析 ffmpeg 压缩包失败: "},
      {"/backslashes.zip", backslashes, ""},
  };
  for (const auto& c : cases) {
    app.events->clear();
    server.put(c.path.substr(0, c.path.find('?')), c.body);
    auto result = install(server.url(c.path), sha256_hex(c.body));
    if (c.error.empty()) {
      ASSERT_TRUE(result) << c.path << ": " << display_app_error(result.error());
      EXPECT_EQ(testing::read_file(target()), kExecutable);
      continue;
    }
    ASSERT_FALSE(result) << c.path;
    EXPECT_TRUE(result.error().text.starts_with(c.error)) << c.path << ": " << result.error().text;
    if (c.error == "ffmpeg 压缩包内未找到可执行文件") {
      EXPECT_EQ(phases(app).back(), "failed:压缩包内未找到 ffmpeg 可执行文件");
    }
    EXPECT_FALSE(fs::exists(target())) << c.path;
  }
}

TEST(FfmpegLocation, InstalledCopyFirstThenTheSearchPath) {
  TestApp app;
  // Debian's ffmpeg is on the search path.
  EXPECT_EQ(app.invoke("ffmpeg_status").value.dump(), R"({"installed":true,"path":"ffmpeg","source":"system"})");
  auto ensured = app.invoke("ensure_ffmpeg");
  EXPECT_EQ(ensured.value, "ffmpeg");
  EXPECT_EQ(app.events->count("ffmpeg://download-progress"), 0u);

  // A folder at bin/ffmpeg does not count; nothing found gives "none".
  fs::create_directories(app.data_dir() / "bin" / "ffmpeg");
  {
    NoFfmpegOnPath hidden;
    EXPECT_EQ(app.invoke("ffmpeg_status").value.dump(), R"({"installed":false,"path":"","source":"none"})");
  }
  // Any regular file there wins, even one that cannot run.
  fs::remove(app.data_dir() / "bin" / "ffmpeg");
  testing::write_file(app.data_dir() / "bin" / "ffmpeg", "not a program");
  auto found = resolve_ffmpeg(app.data_dir());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->source, "bundled");
  EXPECT_EQ(found->path, (app.data_dir() / "bin" / "ffmpeg").string());
}

}  // namespace
}  // namespace quarnelle
