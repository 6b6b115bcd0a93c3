// Compliance and fact-check commands: the check and its reference texts,
// ignores, the custom lexicon and the fact check.

#include <cstdint>

#include "commands/command_registry.h"
#include "services/compliance/compliance_check.h"
#include "services/compliance/compliance_ignores.h"
#include "services/compliance/custom_lexicon.h"
#include "services/compliance/lexicon_import.h"
#include "services/fact_check/fact_check.h"

namespace quarnelle {

void register_compliance_commands(CommandRegistry& registry) {
  using namespace compliance;
  using Id = std::int64_t;
  using param::arg;
  using param::db;
  registry.add("check_compliance", bind_command(run_compliance_check, db, arg<ComplianceScope>("scope"),
                                                param::arg_or_default<bool>("includeIgnored")));
  registry.add("get_compliance_info", bind_command(get_compliance_info, db));
  registry.add("list_compliance_ignores", bind_command(list_compliance_ignores, db, arg<Id>("projectId")));
  registry.add("add_compliance_ignore", bind_command(add_compliance_ignore, db, arg<ComplianceIgnoreInput>("input")));
  registry.add("remove_compliance_ignore", bind_command(remove_compliance_ignore, db, arg<Id>("id")));
  registry.add("import_custom_lexicon",
               bind_command(import_custom_lexicon, db, arg<LexiconImportRequest>("request")));
  registry.add("get_custom_lexicon_summary", bind_command(get_custom_lexicon_summary, db));
  registry.add("get_custom_lexicon", bind_command(load_custom_lexicon, db));
  registry.add("clear_custom_lexicon", bind_command(clear_custom_lexicon, db));
  registry.add("check_facts", bind_command(fact_check::run_fact_check, db, arg<ComplianceScope>("scope")));
}

}  // namespace quarnelle
