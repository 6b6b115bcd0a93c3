#include "core/app_instance.h"

namespace quarnelle {

AppInstance::AppInstance(database::Connection connection, KeyCipher cipher, std::filesystem::path data_dir,
                         std::shared_ptr<EventSink> events, AppInstanceOptions options)
    : state_(std::move(connection), std::move(cipher)),
      runtime_(std::make_unique<Runtime>(options.clock ? std::move(options.clock) : std::make_shared<SteadyClock>(),
                                         options.initial_workers)),
      handle_(std::make_shared<AppHandle>(std::move(data_dir), std::move(events), *runtime_,
                                          std::move(options.windows))) {
  state_.instance_ = this;
}

AppInstance::~AppInstance() {
  // Tasks still queued run now; they may look up the handle through the
  // state, so both stay whole until the workers are joined.
  runtime_.reset();
  handle_.reset();
  state_.instance_ = nullptr;
}

std::shared_ptr<AppState> share_state(const std::shared_ptr<AppInstance>& instance) {
  return std::shared_ptr<AppState>(instance, &instance->state());
}

std::shared_ptr<AppHandle> find_app_handle(const AppState& state) {
  return state.instance_ == nullptr ? nullptr : state.instance_->handle();
}

}  // namespace quarnelle
