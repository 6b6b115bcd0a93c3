#include "services/media/video_provider.h"

#include "services/providers/provider_keys.h"
#include "services/providers/provider_queries.h"
#include "services/providers/provider_store.h"
#include "shared/unicode.h"

namespace quarnelle {

Result<VideoProviderChoice> choose_video_provider(AppState& state) {
  QN_TRY(auto provider_id, find_active_provider_id(state.db, "video"));
  if (!provider_id)
    return fail(AppError::provider_not_configured("video", "尚未配置视频供应商，请在 设置 → 视频 添加并启用"));
  QN_TRY(auto provider, state.db.with_lock(load_api_provider, *provider_id));
  if (!provider) return fail(AppError::not_found("视频供应商不存在"));
  if (is_blank(provider->endpoint))
    return fail(AppError::provider_not_configured("video", "视频供应商未配置端点，请在 设置 → 视频 补全"));
  QN_TRY(auto key, decrypt_provider_api_key(state.db, state.cipher, *provider_id));
  if (!key)
    return fail(AppError::provider_not_configured("video", "视频供应商尚未配置 API Key，请在 设置 → 视频 填写"));
  return VideoProviderChoice{*provider_id, std::move(*provider), std::move(*key)};
}

brenlow::MediaVendorAdapter video_adapter_for(const ApiProvider& provider, const std::string& api_key) {
  return brenlow::select_video_vendor(brenlow::VendorEndpoint{provider.endpoint, provider.model, api_key},
                                      provider.extra);
}

}  // namespace quarnelle
