#pragma once
// Writing the quarnelle-mcp entry into an AI client's configuration file
// (with an access token made for it) and removing it again (with its token).
//
// The entry starts quarnelle-mcp with QUARNELLE_TOKEN and
// QUARNELLE_RPC_ENDPOINT (the endpoint file in the data directory), so it
// keeps working across restarts of the program. Every other member of the
// file is kept in its order; a file of the wrong shape is not written.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "database/database.h"
#include "shared/app_error.h"
#include "shared/json_decode/decode_result.h"
#include "shared/record_fields.h"

namespace quarnelle::client_integration {

struct SetupInput {
  std::string client;
  std::optional<std::string> scope;
  std::optional<std::string> project_path;
  std::optional<std::string> config_path;
  std::optional<std::string> token_name;
};

}  // namespace quarnelle::client_integration

QN_RECORD_FIELDS(quarnelle::client_integration::SetupInput, field("client", &R::client), field("scope", &R::scope),
                 field("projectPath", &R::project_path), field("configPath", &R::config_path),
                 field("tokenName", &R::token_name));

namespace quarnelle::client_integration {

// Keys "client", "scope", "projectPath", "configPath", "tokenName".
DecodeResult<SetupInput> decode_record(const nlohmann::ordered_json& value, RecordTag<SetupInput>);

struct SetupResult {
  std::string config_path;
  std::string token_id;
  std::string token_name;
  std::int64_t replaced_count = 0;
  bool project_in_git = false;
};

}  // namespace quarnelle::client_integration

QN_RECORD_FIELDS(quarnelle::client_integration::SetupResult, field("configPath", &R::config_path),
                 field("tokenId", &R::token_id), field("tokenName", &R::token_name),
                 field("replacedCount", &R::replaced_count), field("projectInGit", &R::project_in_git));

namespace quarnelle::client_integration {

void to_json(nlohmann::ordered_json& out, const SetupResult& result);

struct RemoveResult {
  std::string config_path;
  bool removed = false;
  bool token_revoked = false;
};

}  // namespace quarnelle::client_integration

QN_RECORD_FIELDS(quarnelle::client_integration::RemoveResult, field("configPath", &R::config_path),
                 field("removed", &R::removed), field("tokenRevoked", &R::token_revoked));

namespace quarnelle::client_integration {

void to_json(nlohmann::ordered_json& out, const RemoveResult& result);

// `executable`: the running program's file, beside which quarnelle-mcp is
// looked for; `data_dir`: where the endpoint file lies.
Result<SetupResult> setup_mcp_for_client(database::Database& db, const std::filesystem::path& data_dir,
                                         const SetupInput& input,
                                         const std::optional<std::filesystem::path>& executable);
// The same for the running program.
Result<SetupResult> setup_mcp_for_client_here(database::Database& db, const std::filesystem::path& data_dir,
                                              const SetupInput& input);

Result<RemoveResult> remove_mcp_from_client(database::Database& db, const std::string& client,
                                            const std::optional<std::string>& config_path);

}  // namespace quarnelle::client_integration
