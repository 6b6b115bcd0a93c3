#pragma once
// Every event the page hears, with its payload: the core's job events and the
// desktop shell's own. The page's event names and payload types are written
// from this table (web/tools/command_catalogue.cpp), as its command types are
// from the command table, so a payload's members are described once, by the
// payload record's field table.
//
// Thread-safety: constant data.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_signature.h"

namespace quarnelle {

struct EventSpec {
  std::string_view name;
  // The payload's kind (command_signature.h: "record:Name", "null"); the
  // records it names get a sample in `records`.
  std::string (*describe_payload)(std::vector<RecordSample>* records);
};

// In the order the page lists them.
std::span<const EventSpec> event_table();

}  // namespace quarnelle
