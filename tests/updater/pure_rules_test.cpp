// The updater's pure rules as tables: download sources and their names,
// package file names, size texts, HTTP error summaries, version order and the
// snapshot's JSON form.

#include <gtest/gtest.h>

#include "brenlow/client/http_client.h"
#include "services/updater/error_texts.h"
#include "services/updater/package_files.h"
#include "services/updater/release_lookup.h"
#include "services/updater/snapshot.h"
#include "services/updater/sources.h"

namespace quarnelle::testing {
namespace {

using namespace updater;
using Json = nlohmann::ordered_json;

// Besides collecting the URLs, this checks that each index equals its position, so a dropped
// duplicate must not leave a gap in the numbering. For two sources the indexes have to be 0 and 1.
std::vector<std::string> urls_of(const std::vector<Source>& sources) {
  std::vector<std::string> urls;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    EXPECT_EQ(sources[i].index, i);
    urls.push_back(sources[i].url);
  }
  return urls;
}

// The expected lists also fix the order: the download URL comes first, then the manifest's mirrors
// or the extra bases.
TEST(DownloadSources, ComeFromTheDownloadUrlTheManifestMirrorsAndTheExtraBases) {
  const std::string url = "https://github.com/acme/quarnelle/releases/download/v1.3.0/q.bin";
  const Json platforms = {{"linux-x86_64", {{"url", url}, {"signature", "s"}}}};
  // The two bases differ only in the trailing slash. Once it is trimmed they give the same URL, so
  // only the first one may appear in the result.
  const std::vector<std::pair<std::string, std::string>> extra = {{"Mirror", "https://mirror.example/dl/"},
                                                                    {"Again", "https://mirror.example/dl"}};
  struct Case {
    const char* what;
    std::string download_url;
    std::string version;
    Json manifest;
    std::vector<std::pair<std::string, std::string>> extra_mirrors;
    std::vector<std::string> urls;
  };
  const std::vector<Case> cases = {
      {"no mirrors", url, "1.3.0", {{"platforms", platforms}}, {}, {url}},
      {"mirrors repeat the url, repeat themselves and hold a number",
       url,
       "1.3.0",
       {{"platforms", platforms},
        {"mirrors", {{"linux-x86_64", {url, "https://gitee.com/a/q.bin", 7, "https://gitee.com/a/q.bin"}}}}},
       {},
       {url, "https://gitee.com/a/q.bin"}},
      {"two platforms with the same url: the first one's mirrors",
       url,
       "1.3.0",
       {{"platforms", {{"linux-x86_64", {{"url", url}}}, {"linux-aarch64", {{"url", url}}}}},
        {"mirrors", {{"linux-aarch64", {"https://b.example/q.bin"}}, {"linux-x86_64", {"https://a.example/q.bin"}}}}},
       {},
       {url, "https://a.example/q.bin"}},
      {"mirrors of a malformed manifest are ignored", url, "1.3.0", {{"platforms", 3}, {"mirrors", "x"}}, {}, {url}},
      {"extra bases after the tag, the query dropped, trailing slashes trimmed, no URL twice",
       url + "?download=1",
       "v1.3.0",
       {},
       extra,
       {url + "?download=1", "https://mirror.example/dl/v1.3.0/q.bin"}},
      {"no extra mirror when the segment before the file is not the tag",
       "https://host.example/latest/q.bin",
       "1.3.0",
       {},
       extra,
       {"https://host.example/latest/q.bin"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(urls_of(collect_download_sources(c.download_url, c.version, c.manifest, c.extra_mirrors)), c.urls)
        << c.what;
  }
}

// A host that isn't recognised is named by the text between the scheme and the first slash or
// question mark, with user info and port kept. A URL without a scheme is read from its beginning.
TEST(DownloadSources, AreNamedByTheirHost) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://github.com/a/b", "GitHub"},
      {"https://objects.githubusercontent.com/x", "GitHub"},
      {"https://gitee.com/a/b", "Gitee"},
      {"https://gitcode.net/a", "GitCode"},
      {"https://pub-123.r2.dev/q.bin", "R2"},
      {"https://acct.r2.cloudflarestorage.com/bucket/q.bin", "R2"},
      {"https://GitHub.com/a", "GitHub.com"},  // bytes compared exactly
      {"http://user@127.0.0.1:8080/a?b", "user@127.0.0.1:8080"},
      {"downloads.example?x=1", "downloads.example"},
      {"mirror.example/a/b", "mirror.example"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(source_label(url), name) << url;
}

// Each source is tried once, starting with the chosen one. Index 9 matches no source, and the list
// then stays in its own order instead of coming out empty.
TEST(DownloadSources, AreTriedFromTheChosenIndexThenInListOrder) {
  std::vector<Source> sources = {{0, "a", "u0"}, {1, "b", "u1"}, {2, "c", "u2"}};
  auto order = [&](std::uint64_t start) {
    std::vector<std::uint64_t> indexes;
    for (const auto& s : attempt_order(sources, start)) indexes.push_back(s.index);
    return indexes;
  };
  EXPECT_EQ(order(0), (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(order(2), (std::vector<std::uint64_t>{2, 0, 1}));
  EXPECT_EQ(order(9), (std::vector<std::uint64_t>{0, 1, 2}));
}

// The query and fragment are cut off first. Characters outside the accepted set become one
// underscore each, counted as characters and not bytes: 新, the space and 版 give three. Percent
// escapes aren't decoded, so %20 turns into _20. Dots at both ends are stripped, and a name with
// nothing left becomes update.bin.
TEST(PackageFiles, NamesComeFromTheUrlsLastSegment) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://h/v1.3.0/Quarnelle_1.3.0_amd64.AppImage?x=1#y", "Quarnelle_1.3.0_amd64.AppImage"},
      {"https://h/v1.3.0/", "update.bin"},
      {"https://h/v1/新 版.bin", "___.bin"},
      {"https://h/..hidden..", "hidden"},
      {"https://h/...", "update.bin"},
      {"https://h/a%20b.bin", "a_20b.bin"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(package_name(url), name) << url;
  // A megabyte is 1048576 bytes here, shown with one decimal: 1572864 / 1048576 = 1.5.
  EXPECT_EQ(format_megabytes(1572864), "1.5 MB");
  EXPECT_EQ(format_megabytes(5 * 1048576), "5.0 MB");
  EXPECT_EQ(format_megabytes(0), "0.0 MB");
}

// The first line that isn't blank is used, trimmed; an HTML body or a blank one leaves just the
// status. A bracketed prefix is removed only when a space follows it. The limit of 100 counts
// characters, not bytes: 错误 takes two, so 98 of the 120 y's remain.
TEST(HttpErrorTexts, SummariseTheFirstLineOfTheBody) {
  const std::vector<std::tuple<int, std::string, std::string>> cases = {
      {503, "\n  upstream busy  \r\nsecond line", "HTTP 503：upstream busy"},
      {404, "<html><body>Not Found</body></html>", "HTTP 404"},
      {429, "[session-12ab] quota exceeded", "HTTP 429：quota exceeded"},
      {429, "[session-12ab]quota", "HTTP 429：[session-12ab]quota"},
      {500, "", "HTTP 500"},
      {500, " \n\t\n", "HTTP 500"},
      {500, std::string(150, 'x'), "HTTP 500：" + std::string(100, 'x')},
      {500, "错误" + std::string(120, 'y'), "HTTP 500：错误" + std::string(98, 'y')},
  };
  for (const auto& [status, body, text] : cases) EXPECT_EQ(http_status_text(status, body), text) << body;
}

// The address is cut out of the first cause, which leaves the two spaces before "port". The cause
// "server" is dropped because the description already contains it, and "Failed to connect" because
// the first cause does.
TEST(HttpErrorTexts, ChainCausesWithoutRepeatsOrTheAddress) {
  brenlow::HttpError error;
  error.description = "Couldn't connect to server";
  error.causes = {"Failed to connect to http://h:1/x port 1: refused", "server", "Failed to connect"};
  EXPECT_EQ(updater_error_chain(error, "http://h:1/x"),
            "Couldn't connect to server → Failed to connect to  port 1: refused");
}

// Numbers compare as numbers, so 1.10.0 is above 1.9.0 and rc.10 above rc.9. A pre-release sorts
// below its release, build metadata doesn't count and a leading v is accepted. "1.2" lacks its
// third part, so it is no version at all.
TEST(ReleaseVersions, AreOrderedAsSemanticVersions) {
  const std::vector<std::tuple<std::string, std::string, std::optional<bool>>> cases = {
      {"1.3.0", "1.2.0", true},       {"v1.2.1", "1.2.0", true},      {"1.2.0", "1.2.0", false},
      {"1.1.9", "1.2.0", false},      {"1.10.0", "1.9.0", true},      {"1.3.0-beta.1", "1.2.0", true},
      {"1.2.0-rc.1", "1.2.0", false}, {"1.2.0", "1.2.0-rc.1", true},  {"1.2.0-rc.10", "1.2.0-rc.9", true},
      {"1.2.0+build.5", "1.2.0", false}, {"1.2", "1.2.0", std::nullopt}, {"one", "1.2.0", std::nullopt},
  };
  // Comparing the optionals themselves keeps "not newer" (false) apart from "cannot be compared"
  // (nullopt).
  for (const auto& [candidate, current, newer] : cases)
    EXPECT_EQ(is_newer_version(candidate, current), newer) << candidate << " vs " << current;
}

// The whole text is compared, so a renamed, moved or omitted key fails. Unset fields are written
// as null and not left out.
TEST(Snapshots, TheInitialOneHasTwelveKeysInOrder) {
  EXPECT_EQ(snapshot_to_json(Snapshot{}),
            R"({"phase":"idle","version":null,"body":null,"downloaded":0,"total":0,"speed":0,"source":null,)"
            R"("sourceIndex":null,"notice":null,"error":null,"failures":[],"restored":false})");
}

// Every field gets a value other than its default, so one that was lost on the way out or back
// would make the snapshots differ.
TEST(Snapshots, AreReadBackFromEventPayloads) {
  Snapshot full;
  full.phase = UpdatePhase::Error;
  full.version = "1.3.0";
  full.body = "说明";
  full.downloaded = 10;
  full.total = 20;
  full.speed = 5;
  full.source = "GitHub";
  full.source_index = 1;
  full.notice = "n";
  full.error = "所有下载源都失败了";
  full.failures = {{"GitHub", "HTTP 503"}};
  full.restored = true;
  EXPECT_EQ(snapshot_from_json(Json(full)).value(), full);

  Json arrays = Json(full);
  // Json::array is spelled out because a braced pair that starts with a string, such as
  // {{"GitHub", "HTTP 503"}}, would be taken for an object with the key GitHub.
  arrays["failures"] = Json::array({Json::array({"GitHub", "HTTP 503"})});
  EXPECT_EQ(snapshot_from_json(arrays).value(), full);

  // A payload of the wrong shape is refused as a whole; none of these may come back as a snapshot
  // with defaults filled in.
  const std::vector<std::pair<const char*, Json>> refused = {
      {"unknown phase", {{"phase", "sleeping"}}},
      {"no phase", {{"version", "1"}}},
      {"negative count", {{"phase", "downloading"}, {"downloaded", -1}}},
      {"text index", {{"phase", "downloading"}, {"sourceIndex", "1"}}},
      {"three-element failure", {{"phase", "error"}, {"failures", {{"a", "b", "c"}}}}},
  };
  for (const auto& [what, payload] : refused) EXPECT_FALSE(snapshot_from_json(payload)) << what;
}

// Every field is set beforehand, so whatever the reset clears is seen to change. Version, body and
// the restored flag survive; counts, source, texts and failures go back to their defaults.
TEST(Snapshots, ResetToAvailableKeepsTheReleaseAndForgetsTheProgress) {
  Snapshot snapshot;
  snapshot.phase = UpdatePhase::Paused;
  snapshot.version = "1.3.0";
  snapshot.body = "b";
  snapshot.downloaded = snapshot.total = snapshot.speed = 9;
  snapshot.source = "R2";
  snapshot.source_index = 2;
  snapshot.notice = snapshot.error = "x";
  snapshot.failures = {{"a", "b"}};
  snapshot.restored = true;
  reset_to_available(snapshot);
  // Starting from a default Snapshot states the cleared fields implicitly: a field added later is
  // expected to be cleared unless it is set here.
  Snapshot expected;
  expected.phase = UpdatePhase::Available;
  expected.version = "1.3.0";
  expected.body = "b";
  expected.restored = true;
  EXPECT_EQ(snapshot, expected);
}

}  // namespace
}  // namespace quarnelle::testing
