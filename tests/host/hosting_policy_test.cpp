#include <gtest/gtest.h>

#include "config/hosting_config.h"
#include "config/page_permissions.h"
#include "host/core/content_type.h"
#include "host/core/navigation_policy.h"

namespace kelo {
namespace {

TEST(ContentSecurityPolicy, DirectivesAndSourcesInTheirOrder) {
    const std::string service = KELO_SERVICE_BASE;
    const std::string dev =
        std::string(KELO_DEV_ORIGIN).substr(std::string(KELO_DEV_ORIGIN).find("://") + 3);
    EXPECT_EQ(config::content_security_policy(),
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
              "img-src 'self' " +
                  service +
                  " asset: https://asset.localhost http://asset.localhost; "
                  "media-src 'self' " +
                  service +
                  " asset: http://asset.localhost; "
                  "connect-src " +
                  service + " " KELO_WS_BASE " http://" + dev + " ws://" + dev +
                  "; "
                  "font-src 'self'; frame-src 'none'; object-src 'none'");
}

TEST(ContentSecurityPolicy, ScriptSourcesJoinScriptSrcWhereverItStands) {
    const std::string_view sources[] = {"'sha256-a'", "'nonce-b'"};
    EXPECT_EQ(
        config::with_script_sources("default-src 'self'; script-src 'self'; img-src x", sources),
        "default-src 'self'; script-src 'self' 'sha256-a' 'nonce-b'; img-src x");
    EXPECT_EQ(config::with_script_sources("script-src 'self'", sources),
              "script-src 'self' 'sha256-a' 'nonce-b'");
    EXPECT_EQ(config::with_script_sources("script-src 'self'", {}), "script-src 'self'");
}

struct NavigationCase {
    const char* uri;
    bool by_user;
    Navigation expected;
};

class NavigationPolicy : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(NavigationPolicy, StaysOnThePageOrOpensOutsideInScope) {
    EXPECT_EQ(decide_navigation(GetParam().uri, GetParam().by_user, config::PagePermissions{}),
              GetParam().expected)
        << GetParam().uri;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, NavigationPolicy,
    ::testing::Values(NavigationCase{"kelo://localhost/index.html", false, Navigation::Serve},
                      NavigationCase{"kelo://localhost/", true, Navigation::Serve},
                      NavigationCase{"kelo://localhost", false, Navigation::Serve},
                      NavigationCase{"kelo://localhost.evil/", false, Navigation::Refuse},
                      NavigationCase{"kelo://localhost:8080/", true, Navigation::Refuse},
                      NavigationCase{"kelo://other/", true, Navigation::Refuse},
                      NavigationCase{"https://example.org/a", true, Navigation::OpenOutside},
                      NavigationCase{"HTTP://example.org/", true, Navigation::OpenOutside},
                      NavigationCase{"mailto:a@b.c", true, Navigation::OpenOutside},
                      NavigationCase{"tel:+1", true, Navigation::OpenOutside},
                      NavigationCase{"https://example.org/a", false, Navigation::Refuse},
                      NavigationCase{"http:example.org", true, Navigation::Refuse},
                      NavigationCase{"file:///etc/passwd", true, Navigation::Refuse},
                      NavigationCase{"javascript:alert(1)", true, Navigation::Refuse},
                      NavigationCase{"data:text/html,x", true, Navigation::Refuse},
                      NavigationCase{"asset://localhost/%2Fx", true, Navigation::Refuse},
                      NavigationCase{"ftp://example.org/", true, Navigation::Refuse},
                      NavigationCase{"about:blank", true, Navigation::Refuse},
                      NavigationCase{"mailto", true, Navigation::Refuse}));

TEST(ContentType, FollowsTheExtension) {
    EXPECT_EQ(content_type_for("/index.html"), "text/html");
    EXPECT_EQ(content_type_for("/assets/index-RFot6iiJ.js"), "text/javascript");
    EXPECT_EQ(content_type_for("/a/b.PNG"), "image/png");
    EXPECT_EQ(content_type_for("/media-1/voice.webm"), "video/webm");
    EXPECT_EQ(content_type_for("/a.b/readme"), "application/octet-stream");
    EXPECT_EQ(content_type_for("/x.unknown"), "application/octet-stream");
}

}  // namespace
}  // namespace kelo
