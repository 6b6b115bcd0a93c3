// Figures for the storyboard import preview: a 10 MiB CSV of 50,000 rows and
// a 5 MB xlsx of 20,000 rows, each previewed from its file in a child process
// of its own so that its peak memory can be read. Beside them, peers measured
// in the same run over the same rows (the header and the data rows up to the
// preview's limit): the CSV read by Python's csv module, the workbook read by
// openpyxl in read-only mode (python3-openpyxl), and the workbook's entries
// merely unpacked by unzip. The CSV is also previewed through the command as
// the window calls it, its answer written as JSON text. Goals: under 0.5 s
// each, the CSV preview no slower than Python's csv, and a peak memory under 5
// times the file size.
// Prints figures; never part of the test run.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/setup.h"
#include "services/import_text/delimited_text.h"
#include "services/storyboard_import/storyboard_import.h"
#include "shared/unicode.h"
#include "shared/zip_writer.h"
#include "support/bench_support.h"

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

// A workbook as spreadsheet applications write it: content types, the
// package and workbook relationships, a style sheet, and every text in the
// shared string table, referenced from the cells by index.
bool write_xlsx(const std::filesystem::path& path) {
  std::mt19937 random(11);
  auto writer = ZipWriter::create(path);
  if (!writer) return false;
  auto put = [&](const char* name, const std::string& data) {
    return writer->start_entry(name) && writer->write(data);
  };
  const std::string head = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)" "\n";
  const std::string main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string package_rel_ns = "http://schemas.openxmlformats.org/package/2006/relationships";
  const std::string ml = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  bool ok =
      put("[Content_Types].xml",
          head + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                 R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                 R"(<Default Extension="xml" ContentType="application/xml"/>)"
                 R"(<Override PartName="/xl/workbook.xml" ContentType=")" + ml + R"(sheet.main+xml"/>)"
                 R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType=")" + ml + R"(worksheet+xml"/>)"
                 R"(<Override PartName="/xl/styles.xml" ContentType=")" + ml + R"(styles+xml"/>)"
                 R"(<Override PartName="/xl/sharedStrings.xml" ContentType=")" + ml + R"(sharedStrings+xml"/>)"
                 R"(</Types>)") &&
      put("_rels/.rels", head + R"(<Relationships xmlns=")" + package_rel_ns + R"("><Relationship Id="rId1" Type=")" +
                             rel_ns + R"(/officeDocument" Target="xl/workbook.xml"/></Relationships>)") &&
      put("xl/workbook.xml", head + R"(<workbook xmlns=")" + main_ns + R"(" xmlns:r=")" + rel_ns +
                                 R"("><sheets><sheet name="分镜" sheetId="1" r:id="rId1"/></sheets></workbook>)") &&
      put("xl/_rels/workbook.xml.rels",
          head + R"(<Relationships xmlns=")" + package_rel_ns + R"(">)" R"(<Relationship Id="rId1" Type=")" + rel_ns +
              R"(/worksheet" Target="worksheets/sheet1.xml"/>)" R"(<Relationship Id="rId2" Type=")" + rel_ns +
              R"(/styles" Target="styles.xml"/>)" R"(<Relationship Id="rId3" Type=")" + rel_ns +
              R"(/sharedStrings" Target="sharedStrings.xml"/></Relationships>)") &&
      put("xl/styles.xml", head + R"(<styleSheet xmlns=")" + main_ns +
                               R"("><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
                               R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
                               R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
                               R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
                               R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
                               R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
                               R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
                               R"(</styleSheet>)");
  std::string strings;
  std::size_t string_count = 0;
  // Adds a text to the shared strings and answers its index.
  auto shared = [&](const std::string& text) {
    strings += fmt::format("<si><t>{}</t></si>", text);  // ideographs and plain names: nothing to escape
    return string_count++;
  };
  std::string sheet = head + R"(<worksheet xmlns=")" + main_ns + R"(" xmlns:r=")" + rel_ns + R"(">)" +
                      fmt::format(R"(<dimension ref="A1:G{}"/><sheetData><row r="1">)", kXlsxRows);
  const char* headers[] = {"镜号", "场景", "景别", "角色", "动作", "对白", "画面提示词"};
  for (int c = 0; c < 7; ++c) {
    sheet += fmt::format(R"(<c r="{}1" t="s"><v>{}</v></c>)", static_cast<char>('A' + c), shared(headers[c]));
  }
  sheet += "</row>";
  for (int row = 2; row <= kXlsxRows; ++row) {
    sheet += fmt::format(R"(<row r="{}"><c r="A{}"><v>{}</v></c>)", row, row, row - 1);
    const int lengths[] = {6, 3, 6, 40, 20, 26};
    for (int c = 1; c < 7; ++c) {
      sheet += fmt::format(R"(<c r="{}{}" t="s"><v>{}</v></c>)", static_cast<char>('A' + c), row,
                           shared(random_text(random, lengths[c - 1])));
    }
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  ok = ok && put("xl/worksheets/sheet1.xml", sheet) &&
       put("xl/sharedStrings.xml", head + R"(<sst xmlns=")" + main_ns +
                                       fmt::format(R"(" count="{}" uniqueCount="{}">)", string_count, string_count) +
                                       strings + "</sst>");
  return ok && writer->finish();
}

// The first Python found that can import `module`, or empty.
std::string python_with(const char* module) {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    const std::string probe = fmt::format("{} -c 'import {}' > /dev/null 2>&1", python, module);
    if (std::system(probe.c_str()) == 0) return python;
  }
  return {};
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

// Runs the command as the window calls it (the answer taken as JSON text)
// over `path`, with a set-up of its own in `data_dir`, and prints the best
// time of three and the answer's size.
int run_command_child(const std::string& path, const std::string& data_dir) {
  auto state = setup_headless(data_dir, nullptr);
  if (!state) return 1;
  double ms = 1e300;
  std::size_t bytes = 0;
  for (int round = 0; round < 3; ++round) {
    const auto start = Stopwatch::now();
    const CommandReply reply =
        bench::call_as_window(**state, "parse_storyboard_import", {{"request", {{"file_path", path}}}});
    ms = std::min(ms, std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count());
    if (!reply.is_ok() || !reply.is_text()) {
      std::fprintf(stderr, "the command failed: %s\n", reply.value.dump().substr(0, 300).c_str());
      return 1;
    }
    bytes = reply.json_text.size();
  }
  std::printf("%.1f %zu\n", ms, bytes);
  return 0;
}

struct ChildFigures {
  std::string output;
  double wall_ms = 0;
  // The child exited with 0; its output is then what it printed.
  bool ok = false;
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
  figures.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return figures;
}

// The time a Python peer printed as the first figure of its output, the best
// of the rounds it ran; none when it failed or printed something else.
std::optional<double> peer_ms(const ChildFigures& peer) {
  double ms = 0;
  if (!peer.ok || std::sscanf(peer.output.c_str(), "%lf", &ms) != 1) return std::nullopt;
  return ms;
}

// The Python peers run their reading three times and print the best time, as
// the preview does, then the number of rows read.
constexpr const char* kBestOfThree =
    "\nbest=None\nfor _ in range(3):\n"
    "    t=time.perf_counter()\n"
    "    rows=read()\n"
    "    ms=(time.perf_counter()-t)*1000\n"
    "    best=ms if best is None else min(best,ms)\n"
    "print(best,len(rows))\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--preview") return run_child(argv[2]);
  if (argc == 4 && std::string(argv[1]) == "--command") return run_command_child(argv[2], argv[3]);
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
  double preview_ms[2] = {0, 0};
  int file_index = 0;
  for (const auto& path : {csv_path, xlsx_path}) {
    const double file_mib = static_cast<double>(std::filesystem::file_size(path)) / 1024 / 1024;
    const ChildFigures run = run_measured({self, "--preview", path.string()});
    double ms = 0;
    std::size_t shots = 0;
    std::size_t rows = 0;
    long peak_before = 0;
    long peak_after = 0;
    if (!run.ok || std::sscanf(run.output.c_str(), "%lf %zu %zu %ld %ld", &ms, &shots, &rows, &peak_before,
                               &peak_after) != 5) {
      std::printf("%s: %.2f MiB: preview FAILED (%s)\n", path.filename().c_str(), file_mib,
                  run.ok ? "no figures printed" : "the child exited with an error");
      preview_ms[file_index++] = 0;
      continue;
    }
    const double extra_mib = static_cast<double>(peak_after - peak_before) / 1024.0;
    std::printf("%s: %.2f MiB, %zu rows seen, %zu drafts kept: preview %.1f ms (goal 500), peak memory +%.1f MiB "
                "= %.2fx the file (goal 5x)\n",
                path.filename().c_str(), file_mib, rows, shots, ms, extra_mib, extra_mib / file_mib);
    preview_ms[file_index++] = ms;
  }
  // The same preview through the command as the window calls it, answered as
  // JSON text (the set-up not timed).
  double command_ms = 0;
  {
    const ChildFigures run = run_measured({self, "--command", csv_path.string(), (dir / "data").string()});
    std::size_t bytes = 0;
    if (run.ok && std::sscanf(run.output.c_str(), "%lf %zu", &command_ms, &bytes) == 2) {
      std::printf("shots.csv through parse_storyboard_import as the window calls it: %.1f ms (answer of %zu bytes "
                  "as JSON text)\n",
                  command_ms, bytes);
    } else {
      command_ms = 0;
      std::printf("shots.csv through parse_storyboard_import as the window calls it: FAILED\n");
    }
  }
  // Our time over the peer's, or why there is no ratio.
  auto ratio = [](double ours, double peer) {
    return ours > 0 && peer > 0 ? fmt::format("{:.2f}x", ours / peer) : std::string("none (a run failed)");
  };
  // Peers of the same run, reading the rows the preview reads: the header
  // and the data rows up to the preview's limit.
  const std::size_t rows_read = storyboard_import::kMaxTableRows + 1;
  if (const std::string python = python_with("csv"); !python.empty()) {
    const ChildFigures peer = run_measured(
        {python, "-c",
         std::string("import csv,itertools,sys,time\n"
                     "def read():\n"
                     "    with open(sys.argv[1],encoding='utf-8',newline='') as f:\n"
                     "        return list(itertools.islice(csv.reader(f),int(sys.argv[2])))\n") +
             kBestOfThree,
         csv_path.string(), std::to_string(rows_read)});
    if (const auto ms = peer_ms(peer)) {
      std::printf("peer: python3 csv.reader over the first %zu rows of shots.csv: %.1f ms (best of 3); preview / "
                  "peer = %s (goal <= 1.0x)\n",
                  rows_read, *ms, ratio(preview_ms[0], *ms).c_str());
      std::printf("      the command / peer = %s\n", ratio(command_ms, *ms).c_str());
    } else {
      std::printf("peer: python3 csv.reader over shots.csv FAILED\n");
    }
  }
  if (const std::string python = python_with("openpyxl"); !python.empty()) {
    const ChildFigures peer = run_measured(
        {python, "-c",
         std::string("import itertools,sys,time,openpyxl\n"
                     "def read():\n"
                     "    book=openpyxl.load_workbook(sys.argv[1],read_only=True)\n"
                     "    sheet=book.worksheets[0]\n"
                     "    rows=list(itertools.islice(sheet.iter_rows(values_only=True),int(sys.argv[2])))\n"
                     "    book.close()\n"
                     "    return rows\n") +
             kBestOfThree,
         xlsx_path.string(), std::to_string(rows_read)});
    if (const auto ms = peer_ms(peer)) {
      std::printf("peer: openpyxl (read-only) over the first %zu rows of shots.xlsx: %.1f ms (best of 3); preview / "
                  "peer = %s\n",
                  rows_read, *ms, ratio(preview_ms[1], *ms).c_str());
    } else {
      std::printf("peer: openpyxl over shots.xlsx FAILED\n");
    }
  } else {
    std::printf("peer: openpyxl not found (python3-openpyxl)\n");
  }
  if (std::system("command -v unzip > /dev/null 2>&1") == 0) {
    const ChildFigures peer = run_measured({"unzip", "-qq", "-t", xlsx_path.string()});
    if (peer.ok) {
      std::printf("peer: unzip -t over shots.xlsx (decompression only): %.1f ms wall\n", peer.wall_ms);
    } else {
      std::printf("peer: unzip -t over shots.xlsx FAILED\n");
    }
  }
  if (!std::getenv("QUARNELLE_BENCH_KEEP")) std::filesystem::remove_all(dir);
  return 0;
}
