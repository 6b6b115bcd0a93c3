// The persistent key-value store of the page: JSON files below the data
// directory, one open store per file, addressed by a resource id.

#include <map>
#include <memory>

#include "ferrowick/shell/plugins.h"
#include "shared/atomic_file.h"
#include "shared/logging.h"

namespace ferrowick::shell {
namespace {

using Json = nlohmann::ordered_json;

// One open file and its contents in memory. `data` is a JSON object at all times: it starts as
// one, and read_store_file gives back nothing else, so the handlers use it by key without checking
// its type.
struct Store {
  std::filesystem::path path;
  Json data = Json::object();
};

struct StoreRegistry {
  // Entries are added by "load" and not removed, so a rid stays valid as long as the registry
  // does.
  std::map<std::int64_t, Store> stores;
  // Counts upward from 1, so 0 is not handed out as a rid.
  std::int64_t next_rid = 1;
};

// Gives an empty object when the file cannot be read, is not valid JSON, or holds something other
// than an object: a file with `[1, 2]` reads as `{}`. Parsing runs without exceptions, and a
// syntax error gives a discarded value that fails the is_object test.
Json read_store_file(const std::filesystem::path& path) {
  auto text = quarnelle::read_file_bytes(path);
  if (!text) return Json::object();
  Json parsed = Json::parse(*text, nullptr, false);
  return parsed.is_object() ? parsed : Json::object();
}

// The result of creating the directory is not looked at, because a directory that is still missing
// makes the write itself fail, and that error is the one reported.
bool write_store_file(const Store& store, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(store.path.parent_path(), ec);
  auto written = quarnelle::write_file_atomically(store.path, store.data.dump(2));
  if (!written) error = quarnelle::display_app_error(written.error());
  return written.has_value();
}

using StoreAction = std::function<void(PluginCall&, Store&)>;

// Wraps an action so that it runs only with an open store: the rid is read and looked up here, and
// both failures are answered here. Each handler holds its own share of the registry, which keeps
// the stores alive after register_store_plugin has returned.
void register_store_command(Shell& shell, const std::shared_ptr<StoreRegistry>& registry,
                            const char* name, StoreAction action) {
  shell.register_plugin_command(std::string("plugin:store|") + name, [registry, action](PluginCall& c) {
    auto rid = integer_arg(c.args, "rid");
    if (!rid) return c.reply.error(missing_arg_text(c.key, "rid"));
    auto it = registry->stores.find(*rid);
    if (it == registry->stores.end()) return c.reply.error("store not found");
    action(c, it->second);
  });
}

// Changes are written at once, so nothing is lost when the process ends.
void save_and_answer(PluginCall& c, Store& store, Json answer) {
  // The success answer goes out after the write, so a page that receives it knows the file holds
  // the change.
  std::string error;
  if (!write_store_file(store, error)) {
    quarnelle::module_logger("ferrowick::shell")->warn("store save failed: {}", error);
    return c.reply.error(error);
  }
  c.reply.ok(std::move(answer));
}

}  // namespace

void register_store_plugin(Shell& shell) {
  auto registry = std::make_shared<StoreRegistry>();
  // Backs both "load" (create is true) and "get_store" (create is false, answering null for a
  // store that is not open).
  auto open_store = [&shell, registry](PluginCall& c, bool create) {
    auto name = string_arg(c.args, "path");
    if (!name) return c.reply.error(missing_arg_text(c.key, "path"));
    auto path = store_file_path(shell.data_dir(), *name);
    if (!path) return c.reply.error("invalid store path: " + *name);
    // A file that is already open gets its existing rid. Two entries for one path would each hold
    // a copy of the data, and each save would overwrite the other's changes.
    for (const auto& [rid, store] : registry->stores) {
      if (store.path == *path) return c.reply.ok(rid);
    }
    if (!create) return c.reply.ok(nullptr);
    const auto rid = registry->next_rid++;
    // Nothing is written here: a new store's file appears on disk with its first save.
    registry->stores[rid] = Store{*path, read_store_file(*path)};
    c.reply.ok(rid);
  };
  shell.register_plugin_command("plugin:store|load", [open_store](PluginCall& c) { open_store(c, true); });
  shell.register_plugin_command("plugin:store|get_store", [open_store](PluginCall& c) { open_store(c, false); });

  auto key_of = [](PluginCall& c) { return string_arg(c.args, "key"); };
  register_store_command(shell, registry, "set", [key_of](PluginCall& c, Store& s) {
    auto key = key_of(c);
    if (!key) return c.reply.error(missing_arg_text(c.key, "key"));
    // A call without "value" stores null. key_of has found a key by now, so args is an object,
    // which value() requires.
    s.data[*key] = c.args.value("value", Json());
    save_and_answer(c, s, nullptr);
  });
  register_store_command(shell, registry, "get", [key_of](PluginCall& c, Store& s) {
    auto key = key_of(c);
    if (!key) return c.reply.error(missing_arg_text(c.key, "key"));
    // The second element tells a stored null, `[null, true]`, from an absent key, `[null, false]`.
    // The test also comes first because operator[] would insert a missing key.
    const bool exists = s.data.contains(*key);
    c.reply.ok(Json::array({exists ? s.data[*key] : Json(), exists}));
  });
  register_store_command(shell, registry, "has", [key_of](PluginCall& c, Store& s) {
    auto key = key_of(c);
    c.reply.ok(key && s.data.contains(*key));
  });
  register_store_command(shell, registry, "delete", [key_of](PluginCall& c, Store& s) {
    auto key = key_of(c);
    // A missing or unknown key answers false and is no error; the file is written either way.
    const bool removed = key && s.data.erase(*key) > 0;
    save_and_answer(c, s, removed);
  });
  for (const char* name : {"clear", "reset"}) {
    register_store_command(shell, registry, name, [](PluginCall& c, Store& s) {
      s.data = Json::object();
      save_and_answer(c, s, nullptr);
    });
  }
  register_store_command(shell, registry, "keys", [](PluginCall& c, Store& s) {
    Json out = Json::array();
    // ordered_json keeps insertion order, so "keys", "values" and "entries" line up index by
    // index.
    for (const auto& [k, v] : s.data.items()) out.push_back(k);
    c.reply.ok(out);
  });
  register_store_command(shell, registry, "values", [](PluginCall& c, Store& s) {
    Json out = Json::array();
    for (const auto& [k, v] : s.data.items()) out.push_back(v);
    c.reply.ok(out);
  });
  register_store_command(shell, registry, "entries", [](PluginCall& c, Store& s) {
    Json out = Json::array();
    for (const auto& [k, v] : s.data.items()) out.push_back(Json::array({k, v}));
    c.reply.ok(out);
  });
  register_store_command(shell, registry, "length",
                         [](PluginCall& c, Store& s) { c.reply.ok(s.data.size()); });
  register_store_command(shell, registry, "reload", [](PluginCall& c, Store& s) {
    // Replaces the contents in memory with the file's; a file that is gone leaves the store empty.
    s.data = read_store_file(s.path);
    c.reply.ok(nullptr);
  });
  register_store_command(shell, registry, "save",
                         [](PluginCall& c, Store& s) { save_and_answer(c, s, nullptr); });
}

}  // namespace ferrowick::shell
