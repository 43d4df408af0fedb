#include "realtime/ws_loop.h"
#include "service/origin_setting.h"

namespace kelo {
namespace {

OriginSetting& ws_origin() {
    static OriginSetting origin(WS_BASE);
    return origin;
}

}  // namespace

std::string ws_base() {
    return ws_origin().get();
}

void set_ws_base(std::string origin) {
    ws_origin().set(std::move(origin));
}

}  // namespace kelo
