/*
 * Prepares the active image provider for use, checking row, endpoint and key in turn before a
 * vendor is selected, and translates media errors into the application's own.
 */
#include "services/providers/image_provider.h"

#include "services/providers/provider_keys.h"
#include "services/providers/provider_queries.h"
#include "services/providers/provider_store.h"
#include "shared/unicode.h"

namespace quarnelle {

Result<ImageProviderChoice> choose_image_provider(AppState& state) {
  QN_TRY(auto provider_id, find_active_provider_id(state.db, "image"));
  if (!provider_id)
    return fail(AppError::provider_not_configured("image", "尚未配置生图供应商，请在 设置 → 生图 添加并启用"));
  QN_TRY(auto provider, state.db.with_lock(load_api_provider, *provider_id));
  // The id came from an earlier query, so the row can be gone by the time it is loaded.
  if (!provider) return fail(AppError::not_found("生图供应商不存在"));
  if (is_blank(provider->endpoint))
    return fail(AppError::provider_not_configured("image", "生图供应商未配置端点，请在 设置 → 生图 补全"));
  QN_TRY(auto key, decrypt_provider_api_key(state.db, state.cipher, *provider_id));
  if (!key)
    return fail(AppError::provider_not_configured("image", "生图供应商尚未配置 API Key，请在 设置 → 生图 填写"));
  return ImageProviderChoice{*provider_id, brenlow::select_image_vendor(provider->endpoint, provider->model, *key)};
}

AppError map_media_error(const brenlow::MediaError& error) {
  switch (error.kind) {
    case brenlow::MediaError::Kind::InvalidParam: return AppError::invalid_input(error.text);
    // The error's text is dropped here; the other kinds carry it on.
    case brenlow::MediaError::Kind::Aborted: return AppError::cancelled();
    // Leaves the switch for the custom error below, which also serves a kind not listed here.
    case brenlow::MediaError::Kind::Message: break;
  }
  return AppError::custom(error.text);
}

}  // namespace quarnelle
