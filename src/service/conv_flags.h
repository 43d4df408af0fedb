#pragma once
// Pinning and muting a conversation, mirrored in the store as soon as the service accepts.

#include <string>

#include "platform/result.h"
#include "store/app.h"

namespace kelo {

// flag "pin" (exactly) pins; any other flag mutes. Refused: "设置失败", whatever the body says.
Status set_conv_flag(const App& app, const std::string& conv_id, const std::string& flag,
                     bool value);

}  // namespace kelo
