#include <stdlib.h>

#include "realtime_fixture.h"
#include "support/by_name.h"

namespace kelo::testing {
namespace {

fakes::TlsFiles tls_files(const std::string& name) {
    const std::string dir = KELO_TEST_TLS_DIR;
    return {dir + "/" + name + ".pem", dir + "/" + name + ".key"};
}

struct TlsCase {
    const char* name;
    const char* served;   // the certificate the peer presents
    const char* trusted;  // the one root the client trusts
    bool connects;
};

class SecureConnection : public RealtimeTest, public ::testing::WithParamInterface<TlsCase> {
  protected:
    SecureConnection() : RealtimeTest(false, tls_files(GetParam().served)) {
        // The system's root store, replaced for this process by the one test root.
        ::setenv("SSL_CERT_FILE", tls_files(GetParam().trusted).certificate_pem.c_str(), 1);
    }
    ~SecureConnection() override { ::unsetenv("SSL_CERT_FILE"); }
};

TEST_P(SecureConnection, VerifiesTheCertificateAndTheHostName) {
    store_token("tok");
    stop_after_sleeps(2);
    std::thread task = run_loop();
    if (GetParam().connects) {
        ASSERT_TRUE(peer.wait_for_accepted(1));
        peer.send_text(0, "changed");
        EXPECT_TRUE(probe->wait_for_syncs(1));
        stop_ws();
        peer.send_text(0, "ends the retired task");
    }
    task.join();
    if (GetParam().connects) {
        EXPECT_TRUE(probe->sleeps().empty());
    } else {
        // The handshake never got as far as an upgrade request.
        EXPECT_EQ(peer.upgrade_requests().size(), 0u);
        EXPECT_EQ(probe->sleeps(), (std::vector<int>{1, 2}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecureConnection,
    ::testing::Values(TlsCase{"trusted_and_matching", "localhost", "localhost", true},
                      TlsCase{"trusted_for_another_name", "elsewhere.test", "elsewhere.test",
                              false},
                      TlsCase{"untrusted", "localhost", "elsewhere.test", false}),
    testing::ByName());

}  // namespace
}  // namespace kelo::testing
