// Ignores through their commands: the validation in its order with the
// user's messages, the idempotent add, list and remove.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compliance_fixture.h"

namespace quarnelle::testing {
namespace {

// Used for length limits that count characters: repeat("词", 101) is 101 characters, though 303
// bytes.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += piece;
  return out;
}

// Sets up a work with one valid ignore target and, next to it, a shot of another work and a
// product that is not bound. Tests then vary a single valid input.
class Ignores : public ComplianceTest {
 protected:
  void SetUp() override {
    work = new_work("带货");
    other = new_work("别的作品");
    chapter = new_chapter(work, "第一章", "最好的面霜");
    shot = new_shot(chapter, 1, "最好");
    // Exists, but in another work, so it separates "does not belong" from "not found".
    foreign_shot = new_shot(new_chapter(other, "其他"), 1, "最好");
    // Left unbound here; tests that need it as a target call bind first.
    product = new_product("面霜");
    point = new_point(product, "最好用");
  }
  ojson input(const ojson& changes) const {
    ojson in = {{"project_id", work}, {"target_kind", "shot"}, {"target_id", shot}, {"field", "narration"},
                {"term", "最好"}, {"reason_code", "g6_name"}};
    // A change overwrites or adds a member but cannot remove one: nullptr sends an explicit null.
    for (const auto& [k, v] : changes.items()) in[k] = v;
    return in;
  }
  CommandReply add(const ojson& changes) const { return call("add_compliance_ignore", {{"input", input(changes)}}); }

  std::int64_t work = 0, other = 0, chapter = 0, shot = 0, foreign_shot = 0, product = 0, point = 0;
};

TEST_F(Ignores, ValidationMessagesInOrder) {
  struct Case {
    ojson changes;
    std::string code;
    std::string message;
  };
  // Each case spoils the valid input so that one particular message results. A term of blanks and
  // zero-width characters counts as empty, and a term with a NUL inside gets the same message.
  // Limits are passed by one: 101 characters for the term, 501 for the reason.
  const std::vector<Case> cases = {
      {{{"project_id", 999}}, "NOT_FOUND", "未找到: 作品 '999' 不存在"},
      {{{"target_kind", "Shot"}},
       "INVALID_INPUT", "参数无效: 忽略对象类型「Shot」无效，只能是 shot / chapter / project / product / point"},
      {{{"target_id", 999}}, "NOT_FOUND", "未找到: 分镜 '999' 不存在"},
      {{{"target_id", foreign_shot}}, "INVALID_INPUT",
       "参数无效: shot " + std::to_string(foreign_shot) + " 不属于作品 " + std::to_string(work) + "，不能为它添加忽略记录"},
      {{{"target_kind", "chapter"}, {"target_id", 999}}, "NOT_FOUND", "未找到: 章节 '999' 不存在"},
      {{{"target_kind", "point"}, {"target_id", 999}}, "NOT_FOUND", "未找到: 卖点 '999' 不存在"},
      // Without a bound product no product or point belongs to the work.
      {{{"target_kind", "product"}, {"target_id", product}, {"field", "name"}}, "INVALID_INPUT",
       "参数无效: product " + std::to_string(product) + " 不属于作品 " + std::to_string(work) + "，不能为它添加忽略记录"},
      {{{"term", " \u200B "}}, "INVALID_INPUT", "参数无效: 被忽略的词不能为空"},
      {{{"term", std::string("最\0好", 7)}}, "INVALID_INPUT", "参数无效: 被忽略的词不能为空"},
      {{{"term", repeat("词", 101)}}, "INVALID_INPUT", "参数无效: 被忽略的词过长（上限 100 字）"},
      {{{"reason_code", " "}}, "INVALID_INPUT", "参数无效: 忽略必须选择理由"},
      {{{"reason_code", "g7"}}, "INVALID_INPUT",
       "参数无效: 忽略理由代号「g7」无效，可用：g5_attitude / g5_goal / g5_unrelated / g6_self_compare / "
       "g6_usage_tip / g6_grade / g6_name / g6_award / g6_fact / other"},
      {{{"reason_text", std::string("a\0b", 3)}}, "INVALID_INPUT", "参数无效: 理由含有不允许的 NUL 字符"},
      {{{"reason_code", "other"}, {"reason_text", "   "}}, "INVALID_INPUT", "参数无效: 选择“其他”时必须填写理由"},
      {{{"reason_text", repeat("理", 501)}}, "INVALID_INPUT", "参数无效: 理由过长（501 字，上限 500 字）"},
      {{{"target_kind", "chapter"}, {"target_id", chapter}, {"field", "title"}}, "INVALID_INPUT",
       "参数无效: 字段「title」不是「chapter」会被体检的字段，可选：content"},
      {{{"target_kind", "project"}, {"target_id", work}, {"field", ""}}, "INVALID_INPUT",
       "参数无效: 忽略对象类型「project」必须指明字段 field，可选：title / summary"},
      {{{"field", nullptr}}, "INVALID_INPUT",
       "参数无效: 忽略对象类型「shot」必须指明字段 field，可选：narration / dialogue / action"},
  };
  for (const auto& c : cases) expect_error(add(c.changes), c.code, c.message);
  // After all the refusals the table is still empty, so no check runs after a write.
  EXPECT_EQ(count("SELECT COUNT(*) FROM compliance_ignore"), 0);
}

TEST_F(Ignores, AcceptedFormsAreCleaned) {
  // Without this the product and point cases would be refused as not belonging to the work.
  bind(work, product);
  struct Case {
    ojson changes;
  };
  // Covers the accepting side of the limits, 100 and 500 characters. The project case passes
  // without a field because of its term: with 最好 a project needs title or summary, but 本品不能代替药物
  // concerns the work as a whole.
  const std::vector<Case> cases = {
      {{{"target_kind", " shot "}, {"term", repeat("词", 100)}, {"reason_text", repeat("理", 500)}}},
      {{{"reason_code", "g6_name"}, {"reason_text", nullptr}}},
      {{{"target_kind", "project"}, {"target_id", work}, {"field", nullptr}, {"term", " 本品不能代替药物 "}}},
      {{{"target_kind", "product"}, {"target_id", product}, {"field", "name"}}},
      {{{"target_kind", "point"}, {"target_id", point}, {"field", "text"}}},
  };
  for (const auto& c : cases) {
    auto reply = add(c.changes);
    // EXPECT lets the remaining cases run, and the count below then shows how many were stored.
    EXPECT_EQ(reply.kind, CommandReplyKind::ok) << c.changes.dump() << reply.value.dump();
  }
  auto listed = ok("list_compliance_ignores", {{"projectId", work}});
  // The list follows the order of adding, so index 2 is the project case. The count is asserted
  // first because the lines below index into the list.
  ASSERT_EQ(listed.size(), cases.size());
  EXPECT_EQ(listed[0]["target_kind"], "shot");
  EXPECT_EQ(listed[2]["term"], "本品不能代替药物");
  // A null field is stored as empty text, not as null.
  EXPECT_EQ(listed[2]["field"], "");
  std::vector<std::string> keys;
  for (const auto& [k, v] : listed[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "project_id", "target_kind", "target_id", "field", "term", "rule_id",
                                            "reason_code", "reason_text", "created_at"}));
}

TEST_F(Ignores, AddIsIdempotentAndRemoveIsSoft) {
  // The returned value is the record's id, compared with later replies.
  const auto first = add({{"reason_text", "商标"}}).value.get<std::int64_t>();
  // Full-width letters and spaces make the same key; the stored reason stays.
  EXPECT_EQ(add({{"term", " 最 好 "}, {"reason_code", "other"}, {"reason_text", "x"}}).value, first);
  // The repeated add neither inserted a row nor, as the next line shows, changed the reason of the
  // first.
  EXPECT_EQ(count("SELECT COUNT(*) FROM compliance_ignore"), 1);
  EXPECT_EQ(ok("list_compliance_ignores", {{"projectId", work}})[0]["reason_text"], "商标");
  // The field is part of the key, so the same term under dialogue becomes a second record.
  EXPECT_NE(add({{"field", "dialogue"}}).value, first);

  EXPECT_TRUE(ok("remove_compliance_ignore", {{"id", first}}).is_null());
  // A removed record counts as missing, so removing is not idempotent as adding is.
  expect_error(call("remove_compliance_ignore", {{"id", first}}), "NOT_FOUND",
               "未找到: 忽略记录 '" + std::to_string(first) + "' 不存在");
  EXPECT_EQ(count("SELECT COUNT(*) FROM compliance_ignore WHERE deleted_at IS NOT NULL"), 1);
  // Of the two records just the dialogue one is left; the removed row stays in the table with
  // deleted_at set.
  EXPECT_EQ(ok("list_compliance_ignores", {{"projectId", work}}).size(), 1u);
  // A work without ignores gives an empty list, while an unknown work is an error.
  EXPECT_EQ(ok("list_compliance_ignores", {{"projectId", other}}), ojson::array());
  expect_error(call("list_compliance_ignores", {{"projectId", 999}}), "NOT_FOUND", "未找到: 作品 '999' 不存在");
  // Missing members fail when the arguments are read, before any of the validation messages above.
  EXPECT_EQ(call("add_compliance_ignore", {{"input", {{"project_id", work}}}}).kind, CommandReplyKind::argument_error);
}

}  // namespace
}  // namespace quarnelle::testing
