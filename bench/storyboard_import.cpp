// Figures for the storyboard import preview: a 10 MiB CSV of 50,000 rows and
// a 5 MB xlsx of 20,000 rows, each previewed from its file in a child process
// of its own so that its peak memory can be read. Beside them, peers measured
// in the same run: the same CSV read by Python's csv module (when python3 is
// there) and the xlsx entries merely unpacked by unzip. Goal: under 0.5 s
// each and a peak memory under 5 times the file size. Prints figures; never
// part of the test run.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "services/storyboard_import/storyboard_import.h"
#include "shared/unicode.h"
#include "shared/zip_writer.h"

namespace {

using namespace quarnelle;
using Stopwatch = std::chrono::steady_clock;

constexpr int kCsvRows = 50000;
// Sheet rows, the header row included (a sheet may hold values in rows 1 to 20000).
constexpr int kXlsxRows = 20000;

// Text of `length` characters drawn from common CJK ideographs.
std::string random_text(std::mt19937& random, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) append_utf8(text, static_cast<char32_t>(0x4E00 + random() % 3000));
  return text;
}

std::string csv_text() {
  std::mt19937 random(7);
  std::string csv = "镜号,场景,景别,角色,动作,对白,画面提示词\n";
  const char* types[] = {"远景", "全景", "中景", "近景", "特写"};
  for (int row = 1; row <= kCsvRows; ++row) {
    csv += fmt::format("{},{},{},{}、{},\"{}\",{},{}\n", row, random_text(random, 4), types[row % 5],
                       random_text(random, 2), random_text(random, 2), random_text(random, 22),
                       random_text(random, 13), random_text(random, 18));
  }
  return csv;
}

bool write_xlsx(const std::filesystem::path& path) {
  std::mt19937 random(11);
  auto writer = ZipWriter::create(path);
  if (!writer) return false;
  auto put = [&](const char* name, const std::string& data) {
    return writer->start_entry(name) && writer->write(data);
  };
  const std::string head = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  bool ok = put("[Content_Types].xml", head + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)") &&
            put("_rels/.rels", head + R"(<Relationships><Relationship Id="rId1" Type=")" + rel +
                                   R"(officeDocument" Target="xl/workbook.xml"/></Relationships>)") &&
            put("xl/workbook.xml", head + R"(<workbook xmlns:r="r"><sheets><sheet name="分镜" sheetId="1" r:id="rId1"/></sheets></workbook>)") &&
            put("xl/_rels/workbook.xml.rels", head + R"(<Relationships><Relationship Id="rId1" Type=")" + rel +
                                                  R"(worksheet" Target="worksheets/sheet1.xml"/></Relationships>)");
  std::string sheet = head + R"(<worksheet><sheetData><row r="1">)";
  const char* headers[] = {"镜号", "场景", "景别", "角色", "动作", "对白", "画面提示词"};
  for (int c = 0; c < 7; ++c) {
    sheet += fmt::format(R"(<c r="{}1" t="inlineStr"><is><t>{}</t></is></c>)", static_cast<char>('A' + c), headers[c]);
  }
  sheet += "</row>";
  for (int row = 2; row <= kXlsxRows; ++row) {
    sheet += fmt::format(R"(<row r="{}"><c r="A{}"><v>{}</v></c>)", row, row, row - 1);
    const int lengths[] = {6, 3, 6, 40, 20, 26};
    for (int c = 1; c < 7; ++c) {
      sheet += fmt::format(R"(<c r="{}{}" t="inlineStr"><is><t>{}</t></is></c>)", static_cast<char>('A' + c), row,
                           random_text(random, lengths[c - 1]));  // ideographs only: nothing to escape
    }
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  ok = ok && put("xl/worksheets/sheet1.xml", sheet);
  return ok && writer->finish();
}

// Peak resident memory of this process image so far (the kernel's high-water
// mark starts afresh at exec, unlike the rusage figure, which keeps the
// parent's).
long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Runs the preview of `path` in this process and prints its time, counts and
// the peak memory before and after.
int run_child(const std::string& path) {
  const long peak_before = peak_resident_kib();
  storyboard_import::ImportParseRequest request;
  request.file_path = path;
  // The best of three runs: the machine is shared.
  double ms = 1e300;
  Result<storyboard_import::ImportPreview> preview = fail(AppError::custom("not run"));
  long peak_after_first = 0;
  for (int round = 0; round < 3; ++round) {
    const auto start = Stopwatch::now();
    preview = storyboard_import::preview_storyboard_import(request);
    ms = std::min(ms, std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count());
    if (round == 0) peak_after_first = peak_resident_kib();
  }
  if (!preview) {
    std::fprintf(stderr, "preview failed: %s\n", preview.error().text.c_str());
    return 1;
  }
  std::printf("%.1f %zu %zu %ld %ld\n", ms, preview->shots.size(), preview->total_rows, peak_before,
              peak_after_first);
  return 0;
}

struct ChildFigures {
  std::string output;
  double wall_ms = 0;
};

ChildFigures run_measured(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) std::exit(1);
  const auto start = Stopwatch::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  ChildFigures figures;
  char buffer[256];
  ssize_t got = 0;
  while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) figures.output.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  figures.wall_ms = std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) figures.output = "(failed)";
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--preview") return run_child(argv[2]);
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("quarnelle-bench-import-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const auto csv_path = dir / "shots.csv";
  const auto xlsx_path = dir / "shots.xlsx";
  {
    std::ofstream(csv_path, std::ios::binary) << csv_text();
  }
  if (!write_xlsx(xlsx_path)) {
    std::fprintf(stderr, "could not write the xlsx file\n");
    return 1;
  }
  const std::string self = "/proc/self/exe";
  for (const auto& path : {csv_path, xlsx_path}) {
    const double file_mib = static_cast<double>(std::filesystem::file_size(path)) / 1024 / 1024;
    const ChildFigures run = run_measured({self, "--preview", path.string()});
    double ms = 0;
    std::size_t shots = 0;
    std::size_t rows = 0;
    long peak_before = 0;
    long peak_after = 0;
    std::sscanf(run.output.c_str(), "%lf %zu %zu %ld %ld", &ms, &shots, &rows, &peak_before, &peak_after);
    const double extra_mib = static_cast<double>(peak_after - peak_before) / 1024.0;
    std::printf("%s: %.2f MiB, %zu rows seen, %zu drafts kept: preview %.1f ms (goal 500), peak memory +%.1f MiB "
                "= %.2fx the file (goal 5x)\n",
                path.filename().c_str(), file_mib, rows, shots, ms, extra_mib, extra_mib / file_mib);
  }
  // Peers of the same run.
  if (std::system("command -v python3 > /dev/null 2>&1") == 0) {
    const ChildFigures peer = run_measured(
        {"python3", "-c",
         "import csv,sys,time\nt=time.perf_counter()\nrows=list(csv.reader(open(sys.argv[1],encoding='utf-8',newline='')))"
         "\nprint((time.perf_counter()-t)*1000)",
         csv_path.string()});
    std::printf("peer: python3 csv.reader over shots.csv: %.1f ms\n", std::atof(peer.output.c_str()));
  }
  if (std::system("command -v unzip > /dev/null 2>&1") == 0) {
    const ChildFigures peer = run_measured({"unzip", "-qq", "-t", xlsx_path.string()});
    std::printf("peer: unzip -t over shots.xlsx (decompression only): %.1f ms wall\n", peer.wall_ms);
  }
  if (!std::getenv("QUARNELLE_BENCH_KEEP")) std::filesystem::remove_all(dir);
  return 0;
}
