#pragma once
// The image vendor every picture job uses: the active provider of kind
// "image", checked for an endpoint and a key, turned into the kit's client;
// and the kit's media failures turned into application errors.
//
// Thread-safety: callable from any thread; each look-up takes the database
// lock for its own statement.

#include <cstdint>

#include "brenlow/media/image_vendor.h"
#include "core/state.h"
#include "shared/app_error.h"

namespace quarnelle {

struct ImageProviderChoice {
  std::int64_t provider_id = 0;
  brenlow::ImageVendor vendor;
};

// In this order: no provider of kind "image" → ProviderNotConfigured ("image")
// "尚未配置生图供应商，请在 设置 → 生图 添加并启用"; the row gone → NotFound
// "生图供应商不存在"; a blank endpoint → ProviderNotConfigured
// "生图供应商未配置端点，请在 设置 → 生图 补全"; the key's decryption error as
// it is; no key → ProviderNotConfigured "生图供应商尚未配置 API Key，请在 设置 →
// 生图 填写". The vendor gets the stored endpoint and model and the plain key.
Result<ImageProviderChoice> choose_image_provider(AppState& state);

// InvalidParam → InvalidInput, Message → Custom (shown as it is), Aborted →
// Cancelled.
AppError map_media_error(const brenlow::MediaError& error);

}  // namespace quarnelle
