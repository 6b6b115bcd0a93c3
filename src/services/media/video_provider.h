#pragma once
// The video vendor every clip job uses: the active provider of kind "video",
// checked for an endpoint and a key, made into the kit's adapter.
//
// Thread-safety: callable from any thread; each look-up takes the database
// lock for its own statement.

#include <cstdint>

#include "brenlow/media/video/video_vendor.h"
#include "core/state.h"
#include "services/providers/provider_records.h"
#include "shared/app_error.h"

namespace quarnelle {

struct VideoProviderChoice {
  std::int64_t provider_id = 0;
  ApiProvider provider;
  std::string api_key;
};

// In this order: no provider → ProviderNotConfigured ("video")
// "尚未配置视频供应商，请在 设置 → 视频 添加并启用"; the row gone → NotFound
// "视频供应商不存在"; a blank endpoint → ProviderNotConfigured
// "视频供应商未配置端点，请在 设置 → 视频 补全"; no key →
// ProviderNotConfigured "视频供应商尚未配置 API Key，请在 设置 → 视频 填写" (a
// decryption failure as it is).
Result<VideoProviderChoice> choose_video_provider(AppState& state);

// The adapter for the provider's endpoint, model, key and `extra`.
brenlow::MediaVendorAdapter video_adapter_for(const ApiProvider& provider, const std::string& api_key);

}  // namespace quarnelle
