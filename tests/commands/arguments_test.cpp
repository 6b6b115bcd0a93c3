// Argument decoding of every argument type, through handlers made with
// bind_command exactly as the command groups make them.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_binding.h"
#include "support/headless_app.h"

namespace quarnelle {

// Its members cover the three kinds of read that decode_record makes: required for project_id and
// name, optional for role, defaulted for tags. The initial values are part of the tests: a
// parameter with a default and no argument must yield project_id 0, name "" and tags ["默认"].
struct ProbeRecord {
  std::int64_t project_id = 0;
  std::string name;
  std::optional<std::string> role;
  // Not empty on purpose for the checks: a default that was kept shows as ["默认"], which no test
  // could confuse with an empty list.
  std::vector<std::string> tags{"默认"};
};

// The tag argument carries only the type, because C++ cannot overload on the return type alone.
// The function stands in the namespace of ProbeRecord, outside the unnamed one, where
// argument-dependent lookup from a template can find it through the tag.
DecodeResult<ProbeRecord> decode_record(const nlohmann::ordered_json& value, RecordTag<ProbeRecord>) {
  // The name given here ends up in error text: an array passed as the record answers "invalid
  // type: array, expected struct ProbeRecord", which the Records test compares in full.
  RecordReader reader(value, "ProbeRecord");
  ProbeRecord record;
  reader.required("project_id", record.project_id);
  reader.required("name", record.name);
  reader.optional("role", record.role);
  reader.defaulted("tags", record.tags);
  // The reads above fill the local record member by member. Only finish turns it into a result, so
  // a missing name or a project_id of "3" surfaces as the failure of the whole record.
  return reader.finish(std::move(record));
}

namespace {

using Json = nlohmann::ordered_json;
using testing::TestApp;

// Runs `handler` as command `name` with `args`.
CommandReply run(const CommandHandler& handler, const TestApp& app, const Json& args,
                 std::string_view name = "probe", bool bytes_payload = false) {
  // The handle goes in as a raw pointer, so the context does not own it and the app must outlive
  // the call. Tests that need a call without a handle build their own context with nullptr instead
  // of using this helper.
  CommandContext call{name, args, bytes_payload, app.state(), app.handle().get()};
  return handler(call);
}

// Answers the decoded value back as JSON, so a test sees what the body got
// (an optional's none as null).
template <class T>
CommandHandler echo(std::string_view key) {
  // The same T is used for the lambda's parameter and for param::arg, so the answer is exactly
  // what was decoded. The key is the one looked up in the arguments and the one named in the error
  // text.
  return bind_command([](T value) { return value; }, param::arg<T>(key));
}

// The record is turned into JSON by hand here. The specialization must stay above the first use of
// echo<ProbeRecord>, since C++ does not allow one to be declared after the general template was
// already instantiated for that type.
template <>
CommandHandler echo<ProbeRecord>(std::string_view key) {
  return bind_command(
      [](ProbeRecord record) {
        // ordered_json keeps members in insertion order and compares objects in that order.
        // Expected values therefore have to list project_id, name, role, tags in this sequence, or
        // equal contents would still compare as different.
        return Json{{"project_id", record.project_id},
                    {"name", record.name},
                    {"role", record.role ? Json(*record.role) : Json()},
                    {"tags", record.tags}};
      },
      param::arg<ProbeRecord>(key));
}

// A record read with a default, answered back as JSON.
CommandHandler echo_default_record(std::string_view key) {
  // Using arg_or_default instead of arg changes what an absent key means: the body receives a
  // default ProbeRecord rather than the call failing. The answer leaves out role, so expected
  // values for this handler have three members, not four.
  return bind_command(
      [](ProbeRecord record) {
        return Json{{"project_id", record.project_id}, {"name", record.name}, {"tags", record.tags}};
      },
      param::arg_or_default<ProbeRecord>(key));
}

// One row of a test table. Whether value is engaged decides which outcome is expected. Json() is
// an engaged value holding null, meaning the body ran and answered null, while std::nullopt means
// the call must fail with the text in error.
struct DecodeCase {
  const char* label;
  CommandHandler handler;
  Json args;
  // Either the value the body received, or the complete argument-error text.
  std::optional<Json> value;
  // Read only when value is std::nullopt; rows that expect success pass "" here and it is not
  // compared.
  std::string error;
};

// GoogleTest builds a new fixture object for each TEST_F, so each test starts with its own app,
// while the rows within one test share it. The checks are EXPECTs, so one failing row is reported
// by its label and the remaining rows still run.
class ArgumentDecoding : public ::testing::Test {
 protected:
  TestApp app;

  void check(const std::vector<DecodeCase>& cases) {
    for (const auto& c : cases) {
      // Runs under the default command name `probe`, the same name that invalid() writes into the
      // expected text. The two have to change together.
      auto reply = run(c.handler, app, c.args);
      if (c.value) {
        EXPECT_EQ(reply.kind, CommandReplyKind::ok) << c.label << ": " << reply.value.dump();
        EXPECT_EQ(reply.value, *c.value) << c.label;
      } else {
        EXPECT_EQ(reply.kind, CommandReplyKind::argument_error) << c.label << ": " << reply.value.dump();
        EXPECT_EQ(reply.value, Json(c.error)) << c.label;
      }
    }
  }
};

// Gives the complete text of an argument error. For example, key "id" with detail "invalid type:
// null, expected i64" becomes "invalid args `id` for command `probe`: invalid type: null, expected
// i64".
std::string invalid(std::string_view key, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `probe`: {}", key, detail);
}

// Pins the difference between absent, null and empty. A plain string fails on both absent and
// null, with different texts, whereas an optional one turns both into none. An empty string is a
// value in either case. Arguments that are not an object at all give the same text as an absent
// key.
TEST_F(ArgumentDecoding, Text) {
  auto text = echo<std::string>("name");
  auto optional_text = echo<std::optional<std::string>>("name");
  check({
      {"text", text, {{"name", "第一章"}}, Json("第一章"), ""},
      {"empty text stays empty", text, {{"name", ""}}, Json(""), ""},
      {"extra members ignored", text, {{"other", 1}, {"name", "a"}, {"more", nullptr}}, Json("a"), ""},
      {"missing", text, Json::object(), std::nullopt, invalid("name", "command probe missing required key name")},
      {"null", text, {{"name", nullptr}}, std::nullopt, invalid("name", "invalid type: null, expected a string")},
      {"number", text, {{"name", 3}}, std::nullopt, invalid("name", "invalid type: integer `3`, expected a string")},
      {"key case differs", text, {{"Name", "a"}}, std::nullopt,
       invalid("name", "command probe missing required key name")},
      {"arguments not an object", text, Json::array({"a"}), std::nullopt,
       invalid("name", "command probe missing required key name")},
      {"optional absent", optional_text, Json::object(), Json(), ""},
      {"optional null", optional_text, {{"name", nullptr}}, Json(), ""},
      {"optional empty stays empty", optional_text, {{"name", ""}}, Json(""), ""},
      {"optional wrong type", optional_text, {{"name", true}}, std::nullopt,
       invalid("name", "invalid type: boolean `true`, expected a string")},
  });
}

// Integers are judged by their JSON kind, not by their numeric value: 3.0 is refused although it
// is whole. A number of the right kind but out of range gives "invalid value" instead of "invalid
// type". The limits are tested from just outside: 9223372036854775808 is INT64_MAX + 1 and is
// parsed from text because it fits no signed 64-bit literal, and 4294967296 is one above the
// largest u32.
TEST_F(ArgumentDecoding, IntegersAndNumbers) {
  auto integer = echo<std::int64_t>("id");
  auto optional_integer = echo<std::optional<std::int64_t>>("id");
  auto number = echo<double>("secs");
  auto unsigned32 = echo<std::uint32_t>("id");
  check({
      {"integer", integer, {{"id", 42}}, Json(42), ""},
      {"negative", integer, {{"id", -7}}, Json(-7), ""},
      {"largest", integer, {{"id", INT64_MAX}}, Json(INT64_MAX), ""},
      {"fraction", integer, {{"id", 3.5}}, std::nullopt, invalid("id", "invalid type: floating point `3.5`, expected i64")},
      {"whole float", integer, {{"id", 3.0}}, std::nullopt, invalid("id", "invalid type: floating point `3.0`, expected i64")},
      {"string", integer, {{"id", "3"}}, std::nullopt, invalid("id", "invalid type: string \"3\", expected i64")},
      {"beyond 64 bits", integer, Json::parse(R"({"id": 9223372036854775808})"), std::nullopt,
       invalid("id", "invalid value: integer `9223372036854775808`, expected i64")},
      {"missing", integer, Json::object(), std::nullopt, invalid("id", "command probe missing required key id")},
      {"null", integer, {{"id", nullptr}}, std::nullopt, invalid("id", "invalid type: null, expected i64")},
      {"optional absent", optional_integer, Json::object(), Json(), ""},
      {"optional null", optional_integer, {{"id", nullptr}}, Json(), ""},
      {"optional fraction", optional_integer, {{"id", 1.5}}, std::nullopt,
       invalid("id", "invalid type: floating point `1.5`, expected i64")},
      {"u32 negative", unsigned32, {{"id", -1}}, std::nullopt, invalid("id", "invalid value: integer `-1`, expected u32")},
      {"u32 too large", unsigned32, {{"id", 4294967296}}, std::nullopt,
       invalid("id", "invalid value: integer `4294967296`, expected u32")},
      {"number takes an integer", number, {{"secs", 3}}, Json(3.0), ""},
      {"number takes a fraction", number, {{"secs", 3.5}}, Json(3.5), ""},
      {"number refuses a string", number, {{"secs", "3.5"}}, std::nullopt,
       invalid("secs", "invalid type: string \"3.5\", expected f64")},
  });
}

// Nothing is converted to a flag: the number 1 and the string "true" are both refused. Absent is
// an error for a plain bool, so a caller cannot leave it out and get false; only the optional form
// accepts that.
TEST_F(ArgumentDecoding, Flags) {
  auto flag = echo<bool>("overwrite");
  auto optional_flag = echo<std::optional<bool>>("overwrite");
  check({
      {"true", flag, {{"overwrite", true}}, Json(true), ""},
      {"false", flag, {{"overwrite", false}}, Json(false), ""},
      {"number", flag, {{"overwrite", 1}}, std::nullopt,
       invalid("overwrite", "invalid type: integer `1`, expected a boolean")},
      {"string", flag, {{"overwrite", "true"}}, std::nullopt,
       invalid("overwrite", "invalid type: string \"true\", expected a boolean")},
      {"missing", flag, Json::object(), std::nullopt,
       invalid("overwrite", "command probe missing required key overwrite")},
      {"optional absent", optional_flag, Json::object(), Json(), ""},
      {"optional null", optional_flag, {{"overwrite", nullptr}}, Json(), ""},
  });
}

// One bad element fails the whole list, and the error names the list's key and the element's type
// but not its position. In the braces, the JSON library makes an object only when each element is
// itself a pair starting with a string, so {"/a", 2} is an array while {{"paths", ...}} is an
// object.
TEST_F(ArgumentDecoding, Lists) {
  auto texts = echo<std::vector<std::string>>("paths");
  auto integers = echo<std::vector<std::int64_t>>("ids");
  auto optional_integers = echo<std::optional<std::vector<std::int64_t>>>("ids");
  check({
      {"texts", texts, {{"paths", {"/a", "/b"}}}, Json({"/a", "/b"}), ""},
      {"empty list", texts, {{"paths", Json::array()}}, Json::array(), ""},
      {"not a list", texts, {{"paths", "/a"}}, std::nullopt,
       invalid("paths", "invalid type: string \"/a\", expected an array")},
      {"a wrong element", texts, {{"paths", {"/a", 2}}}, std::nullopt,
       invalid("paths", "invalid type: integer `2`, expected a string")},
      {"null", texts, {{"paths", nullptr}}, std::nullopt, invalid("paths", "invalid type: null, expected an array")},
      {"integers", integers, {{"ids", {3, 1, 2}}}, Json({3, 1, 2}), ""},
      {"a fraction inside", integers, {{"ids", {1, 2.5}}}, std::nullopt,
       invalid("ids", "invalid type: floating point `2.5`, expected i64")},
      {"optional absent", optional_integers, Json::object(), Json(), ""},
      {"optional null", optional_integers, {{"ids", nullptr}}, Json(), ""},
      {"optional present", optional_integers, {{"ids", {5}}}, Json({5}), ""},
  });
}

// Errors from inside the record are reported under the parameter's key, `input`. A missing member
// is named in the detail, but a member of the wrong type is not: project_id as "3" yields only
// "invalid type: string \"3\", expected i64".
TEST_F(ArgumentDecoding, Records) {
  auto record = echo<ProbeRecord>("input");
  Json full = {{"project_id", 3}, {"name", "林舟"}, {"role", "主角"}, {"tags", {"a"}}, {"unknown", 1}};
  check({
      {"all members, unknown ignored", record, {{"input", full}},
       Json{{"project_id", 3}, {"name", "林舟"}, {"role", "主角"}, {"tags", {"a"}}}, ""},
      {"optional and defaulted members absent", record, {{"input", {{"project_id", 3}, {"name", "x"}}}},
       Json{{"project_id", 3}, {"name", "x"}, {"role", nullptr}, {"tags", {"默认"}}}, ""},
      {"a required member missing", record, {{"input", {{"project_id", 3}}}}, std::nullopt,
       invalid("input", "missing field \"name\"")},
      {"a member of the wrong type", record, {{"input", {{"project_id", "3"}, {"name", "x"}}}}, std::nullopt,
       invalid("input", "invalid type: string \"3\", expected i64")},
      {"not an object", record, {{"input", Json::array()}}, std::nullopt,
       invalid("input", "invalid type: array, expected struct ProbeRecord")},
      {"record missing", record, Json::object(), std::nullopt,
       invalid("input", "command probe missing required key input")},
  });
}

TEST_F(ArgumentDecoding, OnlyTheFirstFailingParameterIsReportedAndTheBodyDoesNotRun) {
  int body_runs = 0;
  // The lambda takes its arguments in the order of the param list below it, so both lists must be
  // kept in step. It counts its runs through a captured reference, which ties the handler to this
  // test's scope.
  auto handler = bind_command(
      [&](AppHandle&, AppState&, std::int64_t, std::string) {
        ++body_runs;
        return Json();
      },
      param::handle, param::state, param::arg<std::int64_t>("projectId"), param::arg<std::string>("name"));

  // The JSON lists name first, yet projectId is the one reported: the order of the bound
  // parameters decides, not the order of the members in the arguments.
  auto both_bad = run(handler, app, {{"name", 1}, {"projectId", "x"}});
  EXPECT_EQ(both_bad.value, Json(invalid("projectId", "invalid type: string \"x\", expected i64")));
  auto second_bad = run(handler, app, {{"projectId", 1}});
  EXPECT_EQ(second_bad.value, Json(invalid("name", "command probe missing required key name")));
  EXPECT_EQ(body_runs, 0);

  // The control run: without it, a count of 0 above could also come from a body that is never
  // called.
  auto good = run(handler, app, {{"projectId", 1}, {"name", "n"}});
  EXPECT_EQ(good.kind, CommandReplyKind::ok);
  EXPECT_EQ(body_runs, 1);
}

// An optional parameter would accept an absent key as none, but a bytes payload is not treated as
// absence and still fails. A parameter taken from the state does not look at the payload, so that
// handler runs.
TEST_F(ArgumentDecoding, ABytesPayloadFailsEveryJsonArgumentButNotTheState) {
  auto reads_json = echo<std::optional<std::string>>("name");
  auto reply = run(reads_json, app, Json::object(), "probe", /*bytes_payload=*/true);
  EXPECT_EQ(reply.value,
            Json(invalid("name", "command probe expected a value for key name but the IPC call used a bytes payload")));

  auto state_only = bind_command([](AppState&) { return Json("ran"); }, param::state);
  EXPECT_EQ(run(state_only, app, Json::object(), "probe", true).value, Json("ran"));
}

// The arguments do hold a member whose key is "" with a valid string, so the refusal comes from
// the parameter's empty key and not from a failed lookup.
TEST_F(ArgumentDecoding, AnEmptyKeyOnANonOptionalParameterIsRefused) {
  auto nameless = echo<std::string>("");
  EXPECT_EQ(run(nameless, app, {{"", "x"}}).value,
            Json(invalid("", "command probe has an argument with no name with a non-optional value")));
}

TEST_F(ArgumentDecoding, AMissingHandleIsAnArgumentError) {
  auto needs_handle = bind_command([](AppHandle&) { return Json(); }, param::handle);
  CommandContext call{"probe", Json::object(), false, app.state(), nullptr};
  auto reply = needs_handle(call);
  EXPECT_EQ(reply.kind, CommandReplyKind::argument_error);
  EXPECT_EQ(reply.value, Json("invalid args `handle` for command `probe`: state not managed for key handle on command probe"));
}

// Differs from a plain argument on absent and null, and from an optional one in that the body gets
// a real value. The default only stands in for an absent or null argument: a 7 for the title, or a
// record without its name, is refused as usual, even though the default record itself has an empty
// name.
TEST_F(ArgumentDecoding, AnArgumentWithADefaultTakesItWhenAbsentOrNull) {
  auto text = bind_command([](std::string value) { return value; }, param::arg_or_default<std::string>("title"));
  auto record = echo_default_record("input");
  check({
      {"text absent", text, Json::object(), Json(""), ""},
      {"text null", text, {{"title", nullptr}}, Json(""), ""},
      {"text given", text, {{"title", "夜航"}}, Json("夜航"), ""},
      {"text of the wrong type", text, {{"title", 7}}, std::nullopt,
       invalid("title", "invalid type: integer `7`, expected a string")},
      {"record absent", record, Json::object(), Json{{"project_id", 0}, {"name", ""}, {"tags", {"默认"}}}, ""},
      {"record given", record, {{"input", {{"project_id", 2}, {"name", "n"}}}},
       Json{{"project_id", 2}, {"name", "n"}, {"tags", {"默认"}}}, ""},
      {"record still checked", record, {{"input", {{"project_id", 2}}}}, std::nullopt,
       invalid("input", "missing field \"name\"")},
  });
  // A bytes payload does not count as an absent key, so the default is not used and the call
  // fails.
  EXPECT_EQ(run(text, app, Json::object(), "probe", /*bytes_payload=*/true).value,
            Json(invalid("title", "command probe expected a value for key title but the IPC call used a bytes payload")));
}

// Compares addresses rather than contents, so a parameter bound to a copy would fail even if it
// held equal data.
TEST_F(ArgumentDecoding, CallParametersAreTheObjectsOfTheStateAndTheHandle) {
  AppState& state = app.state();
  AppHandle& handle = *app.handle();
  auto same = bind_command(
      [&](database::Database& db, const KeyCipher& cipher, CancelRegistry& cancels, AppState& whole,
          const std::filesystem::path& data_dir, Clock& clock, AppHandle& call_handle) {
        // One boolean for each parameter, in order, so the position of a false in a failed
        // comparison tells which parameter was bound to another object.
        return Json::array({&db == &state.db, &cipher == &state.cipher, &cancels == &state.cancel_flags,
                            &whole == &state, &data_dir == &handle.data_dir(), &clock == &handle.runtime().clock(),
                            &call_handle == &handle});
      },
      param::db, param::cipher, param::cancel_registry, param::state, param::data_dir, param::clock, param::handle);
  EXPECT_EQ(run(same, app, Json::object()).value, Json::array({true, true, true, true, true, true, true}));
}

// The data directory and the clock are reached through the handle, so without one they fail under
// the key `handle`, with the same text as the handle itself, and not under a name of their own.
TEST_F(ArgumentDecoding, ParametersTakenFromTheHandleFailOnACallWithoutOne) {
  const std::string expected =
      "invalid args `handle` for command `probe`: state not managed for key handle on command probe";
  struct Case {
    const char* label;
    CommandHandler handler;
  };
  const Case cases[] = {
      {"handle", bind_command([](AppHandle&) { return 1; }, param::handle)},
      {"data directory", bind_command([](const std::filesystem::path&) { return 1; }, param::data_dir)},
      {"clock", bind_command([](Clock&) { return 1; }, param::clock)},
  };
  for (const auto& c : cases) {
    CommandContext call{"probe", Json::object(), false, app.state(), nullptr};
    auto reply = c.handler(call);
    EXPECT_EQ(reply.kind, CommandReplyKind::argument_error) << c.label;
    EXPECT_EQ(reply.value, Json(expected)) << c.label;
  }
  // The database and the cipher come from the state, so a null handle does not stop this call.
  auto state_only = bind_command([](database::Database&, const KeyCipher&) { return 1; }, param::db, param::cipher);
  CommandContext call{"probe", Json::object(), false, app.state(), nullptr};
  EXPECT_EQ(state_only(call).value, Json(1));
}

}  // namespace
}  // namespace quarnelle
