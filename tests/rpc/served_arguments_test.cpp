// The arguments that quarnelle-mcp serves to AI clients (the catalogue the
// build writes from mcp/src/catalogue/tools.json) against the keys each RPC
// tool reads, key by key for every
// tool: a key a client may send that the tool never reads, or one the tool
// reads that no client can send, fails here. The catalogue is read as data,
// so a new argument or a new tool is covered without a new line.

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "rpc/argument_reads.h"
#include "rpc/tool_fixture.h"
#include "rpc/tool_table.h"
#include "services/products/product_input.h"
#include "shared/record_fields.h"
#include "shared/text_case.h"
#include "support/temp_dir.h"

namespace quarnelle::testing {
namespace {

struct ServedArgument {
  std::string rpc_key;  // as forwarded: the camelCase name unless the tool renames it
  std::string form;
};

struct ServedTool {
  std::string name;
  std::vector<ServedArgument> arguments;
};

std::vector<ServedTool> served_tools() {
  std::ifstream in(QUARNELLE_MCP_CATALOGUE, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const ojson catalogue = ojson::parse(text.str());
  std::map<std::string, ojson> records;
  for (const ojson& record : catalogue["records"]) records[record["name"]] = record;
  std::vector<ServedTool> tools;
  for (const ojson& tool : catalogue["tools"]) {
    ServedTool served{tool["name"], {}};
    const ojson renames = tool.value("rename", ojson::object());
    for (const ojson& field : records.at(tool["args"])["fields"]) {
      const std::string name = field["name"];
      served.arguments.push_back({renames.value(name, camel_case(name)), field["form"]});
    }
    tools.push_back(std::move(served));
  }
  return tools;
}

bool required_form(const std::string& form) {
  return form == "int64" || form == "text" || form == "int64s" || form == "records";
}

// A value of the argument's own type, for the arguments a call cannot go
// without.
ojson value_of_form(const std::string& form) {
  if (form.starts_with("int64s")) return ojson::array({1});
  if (form.starts_with("int64") || form.starts_with("uint32")) return 1;
  if (form.starts_with("texts")) return ojson::array({"x"});
  if (form.starts_with("text")) return "x";
  if (form.starts_with("flag")) return false;
  return ojson::array();
}

// A value no reader of the form takes.
ojson wrong_value_of_form(const std::string& form) {
  if (form.starts_with("text") && !form.starts_with("texts")) return 12345;
  return "x";
}

ojson required_arguments(const ServedTool& tool) {
  ojson args = ojson::object();
  for (const ServedArgument& argument : tool.arguments)
    if (required_form(argument.form)) args[argument.rpc_key] = value_of_form(argument.form);
  return args;
}

// Arguments the RPC host takes from callers of its own that the served
// catalogue does not offer AI clients: the tools' server-side options.
const std::map<std::string, std::set<std::string>> kHostOnlyArguments = {
    {"list_projects", {"search"}},
    {"create_project", {"coverPath", "styleSample"}},
    {"update_project", {"coverPath", "styleSample"}},
    {"ai_suggest_topics", {"contentType"}},
    {"ai_generate_outline", {"contentMode", "contentType", "projectId"}},
    {"generate_shot_video", {"lastFrameShotId"}},
    {"generate_chapter_videos", {"linkNext"}},
};

// The keys upsert_product reads: its product's fields by their RPC names
// (it reads them by walking the object, not one key at a time), the points
// and the product's id.
std::set<std::string> upsert_product_keys() {
  std::set<std::string> keys{"productId", "points"};
  all_fields<ProductInput>([&](const auto& field) {
    keys.insert(field.rpc_key.empty() ? camel_case(field.key) : std::string(field.rpc_key));
    return true;
  });
  return keys;
}

class ServedArguments : public ToolTest {
 protected:
  ServedArguments() {
    shot_ = tool("create_storyboard_shot", {{"projectId", work_}, {"chapterId", chapter_}, {"scene", "街"}})["id"];
    std::ofstream(outside_ / "novel.txt") << "第一章 雨夜\n林晓在雨夜里奔跑。\n";
  }

  // Values that get a call past the checks made before its last argument is
  // read: real ids, a novel file, export destinations that are free.
  ojson arguments_for(const ServedTool& served) const {
    ojson args = required_arguments(served);
    const auto set = [&](const char* key, ojson value) { args[key] = std::move(value); };
    const std::string& name = served.name;
    if (name == "update_storyboard_shot") {
      set("id", shot_);
      set("chapterId", chapter_);
    } else if (name == "import_split_preview" || name == "import_novel") {
      set("path", (outside_ / "novel.txt").string());
    } else if (name == "export_novel") {
      set("projectId", work_);
      set("format", "txt");
      set("dest", (outside_ / "work.txt").string());
    } else if (name == "export_media_file") {
      set("relPath", "images/shot.png");
      set("dest", (outside_ / "shot.png").string());
    } else if (name == "export_chapter_film") {
      set("dest", (outside_ / "film.mp4").string());
    } else if (name == "export_project_package") {
      set("dest", (outside_ / "work.zip").string());
    } else if (name == "check_compliance" || name == "check_script_facts") {
      set("scope", "text");
    }
    return args;
  }

  // The keys the tool looked up while it answered `args`.
  std::set<std::string> keys_read(const ServedTool& served, const ojson& args) const {
    if (served.name == "upsert_product") return upsert_product_keys();
    rpc::ArgumentReadLog log;
    (void)rpc::dispatch_rpc_tool(app.state(), *app.handle(), served.name, args, rpc::local_caller());
    std::set<std::string> keys = log.keys();
    if (auto host_only = kHostOnlyArguments.find(served.name); host_only != kHostOnlyArguments.end())
      for (const std::string& key : host_only->second) keys.erase(key);
    return keys;
  }

  TempDir outside_{"quarnelle-served-arguments"};
  std::int64_t work_ = new_work("雨夜");
  std::int64_t chapter_ = new_chapter(work_, "第一章", "林晓在雨夜里奔跑。");
  std::int64_t shot_ = 0;
};

TEST_F(ServedArguments, TheCatalogueServesEveryToolOfTheHost) {
  std::set<std::string> served;
  for (const ServedTool& tool : served_tools()) served.insert(tool.name);
  std::set<std::string> hosted;
  for (const auto& tool : rpc::rpc_tool_table()) hosted.emplace(tool.name);
  EXPECT_EQ(served, hosted);
}

// Every key a tool looks up is one a client can send (but for the host's own
// options above), and every key a client can send is looked up.
TEST_F(ServedArguments, EachToolReadsExactlyTheArgumentsItServes) {
  for (const ServedTool& tool : served_tools()) {
    std::set<std::string> served;
    for (const ServedArgument& argument : tool.arguments) served.insert(argument.rpc_key);
    const std::set<std::string> read = keys_read(tool, arguments_for(tool));
    std::vector<std::string> unserved;
    std::vector<std::string> unread;
    std::ranges::set_difference(read, served, std::back_inserter(unserved));
    std::ranges::set_difference(served, read, std::back_inserter(unread));
    EXPECT_TRUE(unserved.empty()) << tool.name << " reads what no client can send: " << fmt::format("{}", unserved);
    EXPECT_TRUE(unread.empty()) << tool.name << " never reads what clients send: " << fmt::format("{}", unread);
  }
}

// The log hears what a tool reads and nothing of other threads.
TEST_F(ServedArguments, TheLogHearsTheKeysOfItsOwnThreadOnly) {
  rpc::ArgumentReadLog log;
  (void)rpc::dispatch_rpc_tool(app.state(), *app.handle(), "get_chapter", ojson{{"id", chapter_}}, rpc::local_caller());
  std::thread other([&] {
    (void)rpc::dispatch_rpc_tool(app.state(), *app.handle(), "list_chapters", ojson{{"projectId", work_}},
                                 rpc::local_caller());
  });
  other.join();
  EXPECT_EQ(log.keys(), (std::set<std::string>{"id"}));
}

// A served key given a value of the wrong type is refused naming it: the
// tool reads it as the catalogue types it. (upsert_product answers its
// reader's own words, which name the type, not the key.)
TEST_F(ServedArguments, AWronglyTypedServedArgumentIsRefusedByName) {
  for (const ServedTool& tool : served_tools()) {
    if (tool.name == "upsert_product") continue;
    for (const ServedArgument& argument : tool.arguments) {
      ojson args = arguments_for(tool);
      args[argument.rpc_key] = wrong_value_of_form(argument.form);
      const std::string outcome = failure(tool.name, args);
      EXPECT_NE(outcome.find(argument.rpc_key), std::string::npos)
          << tool.name << " given " << argument.rpc_key << " = " << args[argument.rpc_key].dump() << ": " << outcome;
    }
  }
}

}  // namespace
}  // namespace quarnelle::testing
