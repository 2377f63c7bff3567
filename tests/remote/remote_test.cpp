// The network backend and halvo-agent's server on loopback, in one process:
// the agent serves handle 0 (the demo board, clock frozen), the library
// reaches it through HalvoLibInitialize, so a remote answer can be compared
// with the board's own.
#include "agent/boot_count.h"
#include "board/halvo.h"
#include "libhalvo/remote/service.h"
#include "loopback_agent.h"
#include "loopback_proxy.h"
#include "test_pki.h"
#include "tests/lib/test_support.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

using Agent = LoopbackAgent;

// A new file holding `text`, private unless `mode` says otherwise.
std::string tempFile(const std::string &text, mode_t mode = 0600)
{
    char path[] = "/tmp/halvo-test.XXXXXX";
    close(mkstemp(path));
    std::ofstream(path) << text;
    chmod(path, mode);
    return path;
}

// remote.conf (HALVO_REMOTE_CONF) with one section for `address`.
class RemoteConf
{
public:
    RemoteConf() : path(tempFile("")) { setenv("HALVO_REMOTE_CONF", path.c_str(), 1); }
    ~RemoteConf()
    {
        setenv("HALVO_REMOTE_CONF", "/nonexistent", 1);
        unlink(path.c_str());
    }
    int32_t connect(const std::string &address, const std::string &section, int32_t &handle) const
    {
        std::ofstream(path) << "[" << address << "]\n" << section;
        handle = -1;
        return HalvoLibInitialize(address.c_str(), HALVO_LIBINIT_PORT, &handle, 0, 0);
    }

    const std::string path;
};

class Remote : public SimTest
{
protected:
    static int32_t connect(const Agent &agent)
    {
        int32_t handle = -1;
        EXPECT_EQ(HalvoLibInitialize(agent.address().c_str(), HALVO_LIBINIT_PORT, &handle, 0, 0), 0);
        return handle;
    }
};

TEST_F(Remote, ReadsAnswerAsTheBoardItselfTextsByteForByte)
{
    // Latin-1 beyond ASCII, and a text filling its whole field.
    patch(R"({"boardInfo": {"boardName": "Caf\u00e9 \u00b5P", "serialNumber": ")" + std::string(128, 'S') + R"("}})");
    Agent agent;
    const int32_t h = connect(agent);
    BoardInfo local{}, remote{};
    ASSERT_EQ(HalvoGetBoardInfo(0, &local), 0);
    ASSERT_EQ(HalvoGetBoardInfo(h, &remote), 0);
    EXPECT_EQ(std::memcmp(&local, &remote, sizeof local), 0);
    EXPECT_EQ(std::string(remote.boardName), "Caf\xe9 \xb5P");

    CpuInfo cpuLocal{}, cpuRemote{};
    ASSERT_EQ(HalvoGetCpuInfo(0, &cpuLocal) | HalvoGetCpuInfo(h, &cpuRemote), 0);
    EXPECT_EQ(std::memcmp(&cpuLocal, &cpuRemote, sizeof cpuLocal), 0);
    // Lists keep the count convention: one record too many is partial and zero.
    int32_t fans = 0;
    ASSERT_EQ(HalvoGetFanCount(h, &fans), 0);
    std::vector<FanInfo> a(static_cast<size_t>(fans) + 1), b(a.size());
    EXPECT_EQ(HalvoGetFanList(0, a.data(), fans + 1), HALVO_STATUS_PARTIAL);
    EXPECT_EQ(HalvoGetFanList(h, b.data(), fans + 1), HALVO_STATUS_PARTIAL);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(FanInfo) * a.size()), 0);
    FanInfo one{};
    ASSERT_EQ(HalvoGetFan(h, fans - 1, &one), 0);
    EXPECT_EQ(std::memcmp(&one, &a[static_cast<size_t>(fans) - 1], sizeof one), 0) << "one record as the list has it";
    // Reads of a refresh come from one snapshot, and still match.
    for (int i = 0; i < 2; ++i) {
        BatteryState s0{}, s1{};
        EXPECT_EQ(HalvoGetBatteryState(0, 0, &s0), HalvoGetBatteryState(h, 0, &s1));
        EXPECT_EQ(std::memcmp(&s0, &s1, sizeof s0), 0);
    }
    EXPECT_EQ(HalvoGetCpuFreq(h, 7, &fans), HalvoGetCpuFreq(0, 7, &fans)) << "a refusal travels as its status";
    HalvoLibUnInitialize(h);
}

TEST_F(Remote, WritesAndBuffersReachTheBoard)
{
    Agent agent;
    const int32_t h = connect(agent);
    ASSERT_EQ(HalvoStorageWrite(h, 0, 2,
                                "\x00\xff"
                                "ab",
                                4),
              0);
    char bytes[6] = {};
    ASSERT_EQ(HalvoStorageRead(0, 0, 1, bytes, 6), 0);
    char remote[6] = {};
    ASSERT_EQ(HalvoStorageRead(h, 0, 1, remote, 6), 0);
    EXPECT_EQ(std::string(bytes + 1, 4), std::string("\x00\xff"
                                                     "ab",
                                                     4));
    EXPECT_EQ(std::memcmp(bytes, remote, 6), 0);
    int32_t value = -1;
    ASSERT_EQ(HalvoSetBacklightValue(h, 0, 42), 0);
    ASSERT_EQ(HalvoGetBacklightValue(0, 0, &value), 0);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(errorClass(HalvoSmbusWriteBlock(h, 0, 0x50, 0, reinterpret_cast<const uint8_t *>("x"), 0)),
              HALVO_CLASS_ARGUMENT);
    HalvoLibUnInitialize(h);
}

// What the window reads again and again, and what it reads on opening a
// board, comes with the connection and the snapshots: no round trip each.
// A write is one round trip, which brings back the periodic reads as they are
// after it; no read after it shows what it changed as it was before.
TEST_F(Remote, RepeatedReadsCostNoRoundTripAndNeverShowWhatAWriteChanged)
{
    Agent agent;
    halvo::loopback::DelayProxy proxy(agent.server.port(), std::chrono::milliseconds(0));
    int32_t h = -1;
    ASSERT_EQ(HalvoLibInitialize(proxy.address().c_str(), HALVO_LIBINIT_PORT, &h, 0, 0), 0);
    EXPECT_EQ(proxy.requests(), 1u) << "the description, which checks the credentials too";
    int32_t pins = 0, seconds = 0, value = 0;
    ASSERT_EQ(HalvoGpioGetCount(h, &pins), 0);
    ASSERT_GT(pins, 1);
    for (int32_t pin = 0; pin < pins; ++pin) {
        uint8_t direction = 0, level = 0;
        EXPECT_EQ(HalvoGpioGetDirection(h, pin, &direction) | HalvoGpioGetLevel(h, pin, &level), 0);
    }
    BoardInfo board{};
    EXPECT_EQ(HalvoGetBoardInfo(h, &board) | HalvoSystemUpTime(h, &seconds) | HalvoGetBacklightValue(h, 0, &value), 0);
    EXPECT_EQ(proxy.requests(), 1u);

    ASSERT_EQ(HalvoGpioSetDirection(h, 1, 1), 0);
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(HalvoGpioSetLevel(h, 1, uint8_t(i % 2)), 0);
        ASSERT_EQ(HalvoSetBacklightValue(h, 0, 10 + i), 0);
        // Now and then the snapshot fetched after a write lands first.
        if (i % 4 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The write's answer brought the snapshot taken after it.
        const uint64_t before = proxy.requests();
        uint8_t level = 9;
        EXPECT_EQ(HalvoGpioGetLevel(h, 1, &level), 0);
        EXPECT_EQ(level, i % 2);
        EXPECT_EQ(proxy.requests(), before);
        EXPECT_EQ(HalvoGetBacklightValue(h, 0, &value), 0);
        EXPECT_EQ(value, 10 + i);
    }
    HalvoLibUnInitialize(h);
}

TEST_F(Remote, RolesTokensAndMalformedRequests)
{
    const RemoteConf conf;
    halvo::agent::Options options;
    options.tokensFile = tempFile("monitor mmmmmmmmmmmmmmmmmmmm watcher\ncontrol cccccccccccccccccccc lab\n");
    Agent agent(options);
    auto withToken = [&](const std::string &token) {
        int32_t handle = -1;
        const int32_t status = conf.connect(agent.address(), "token = " + token + "\n", handle);
        return std::make_pair(status, handle);
    };
    EXPECT_EQ(errorClass(withToken("wrong-token-wrong-token").first), HALVO_CLASS_ACCESS);
    const auto [status, monitor] = withToken("mmmmmmmmmmmmmmmmmmmm");
    ASSERT_EQ(status, 0);
    CpuInfo cpu{};
    EXPECT_EQ(HalvoGetCpuInfo(monitor, &cpu), 0);
    EXPECT_EQ(errorClass(HalvoSetCpuFanSpeed(monitor, 10)), HALVO_CLASS_ACCESS) << "never a connection loss";
    const auto [status2, control] = withToken("cccccccccccccccccccc");
    ASSERT_EQ(status2, 0);
    EXPECT_EQ(HalvoSetCpuFanSpeed(control, 10), 0);
    HalvoLibUnInitialize(monitor);
    HalvoLibUnInitialize(control);
    chmod(conf.path.c_str(), 0644);
    EXPECT_EQ(errorClass(withToken("cccccccccccccccccccc").first), HALVO_CLASS_ACCESS) << "a readable file is refused";
    unlink(options.tokensFile.c_str());

    // Malformed requests get a 4xx answer and reach no board call.
    halvo_sim_clear_call_log();
    const halvo::remote::Service service;
    using Case = std::tuple<const char *, const char *, const char *, const char *, int>;
    // As deep as the body bound allows: a copied value recursed per level and overflowed the stack.
    const size_t levels = (halvo::remote::kMaxBody - 11) / 2;
    const std::string deep = "{\"speed\": " + std::string(levels, '[') + std::string(levels, ']') + "}";
    for (const auto &[method, path, query, body, http] : {
             Case{"GET", "/v1/nothing", "", "", 404},
             Case{"PUT", "/v1/cpu/fan", "", "{\"speed\": 300}", 400},
             Case{"PUT", "/v1/cpu/fan", "", "{\"speed\": \"x\"}", 400},
             Case{"PUT", "/v1/cpu/fan", "", "{\"speed\": 1, \"more\": 2}", 400},
             Case{"PUT", "/v1/cpu/fan", "", "{not json", 400},
             Case{"PUT", "/v1/storage/0/bytes", "", "{\"offset\": 0, \"bytes\": \"abc\"}", 400},
             Case{"GET", "/v1/fans", "count=999999", "", 400},
             Case{"GET", "/v1/fans", "count=1&count=2", "", 400},
             Case{"GET", "/v1/fans/x/mode", "", "", 404},
             Case{"PUT", "/v1/cpu/fan", "", deep.c_str(), 400},
         })
        EXPECT_EQ(service.handle({method, path, query, body, halvo::remote::Role::Control}).http, http)
            << method << " " << path << "?" << query << " " << body;
    EXPECT_EQ(service.handle({"PUT", "/v1/cpu/fan", "", "{\"speed\": 1}", halvo::remote::Role::Monitor}).http, 403);
    EXPECT_EQ(callLog(), "");
}

TEST_F(Remote, TlsWithATestCaTokensOrClientCertificates)
{
    const TestPki pki;
    const RemoteConf conf;
    halvo::agent::Options options;
    options.tlsCert = pki.path("board.pem");
    options.tlsKey = pki.path("board.key");
    options.tokensFile = tempFile("control cccccccccccccccccccc lab\n");
    {
        Agent agent(options);
        const std::string ca = "tls = on\nca = " + pki.path("ca.pem") + "\n";
        int32_t h = -1;
        ASSERT_EQ(conf.connect(agent.address(), ca + "token = cccccccccccccccccccc\n", h), 0);
        EXPECT_EQ(boardName(h), boardName());
        // Control calls are logged with who made them, never with a secret.
        testing::internal::CaptureStderr();
        EXPECT_EQ(HalvoSetCpuFanSpeed(h, 20), 0);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("token lab (control): HalvoSetCpuFanSpeed /v1/cpu/fan -> status 0"), std::string::npos)
            << log;
        EXPECT_EQ(log.find("cccccccccccccccccccc"), std::string::npos) << log;
        HalvoLibUnInitialize(h);

        EXPECT_EQ(errorClass(conf.connect(agent.address(), ca, h)), HALVO_CLASS_ACCESS) << "TLS still needs the token";
        EXPECT_EQ(
            errorClass(conf.connect(agent.address(),
                                    "tls = on\nca = " + pki.path("other.pem") + "\ntoken = cccccccccccccccccccc\n", h)),
            HALVO_CLASS_ACCESS)
            << "a certificate of another CA";
        EXPECT_EQ(errorClass(conf.connect(agent.address(), "token = cccccccccccccccccccc\n", h)),
                  HALVO_CLASS_CONNECTION)
            << "plain HTTP to a TLS agent";
    }

    // Mutual TLS: the client CA's certificates get the certificate role.
    unlink(options.tokensFile.c_str());
    options.tokensFile.clear();
    options.clientCa = pki.path("ca.pem");
    options.certificateRole = halvo::remote::Role::Monitor;
    Agent agent(options);
    const std::string ca = "tls = on\nca = " + pki.path("ca.pem") + "\n";
    int32_t h = -1;
    ASSERT_EQ(conf.connect(agent.address(),
                           ca + "cert = " + pki.path("client.pem") + "\nkey = " + pki.path("client.key") + "\n", h),
              0);
    int32_t seconds = 0;
    EXPECT_EQ(HalvoSystemUpTime(h, &seconds), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(errorClass(HalvoSetCpuFanSpeed(h, 30)), HALVO_CLASS_ACCESS);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("certificate bench-7 (monitor): HalvoSetCpuFanSpeed"), std::string::npos) << log;
    EXPECT_NE(log.find("refused 403"), std::string::npos) << log;
    HalvoLibUnInitialize(h);
    EXPECT_NE(conf.connect(agent.address(), ca, h), 0) << "no client certificate";
    EXPECT_NE(conf.connect(agent.address(),
                           ca + "cert = " + pki.path("other.pem") + "\nkey = " + pki.path("other.key") + "\n", h),
              0)
        << "a client certificate of another CA";

    // With tokens as well, a certificate is asked for but not required: a
    // client with a token alone is served in its token's role, and a
    // certificate of another CA is still refused.
    options.tokensFile = tempFile("control cccccccccccccccccccc lab\n");
    Agent both(options);
    unlink(options.tokensFile.c_str());
    ASSERT_EQ(conf.connect(both.address(), ca + "token = cccccccccccccccccccc\n", h), 0);
    EXPECT_EQ(HalvoSetCpuFanSpeed(h, 30), 0);
    HalvoLibUnInitialize(h);
    EXPECT_NE(conf.connect(both.address(),
                           ca + "cert = " + pki.path("other.pem") + "\nkey = " + pki.path("other.key") +
                               "\ntoken = cccccccccccccccccccc\n",
                           h),
              0);

    // TLS 1.2 at least, whatever the client offers and the system allows.
    auto handshake = [&](int version) {
        SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_cipher_list(ctx, "ALL:@SECLEVEL=0");
        SSL_CTX_set_min_proto_version(ctx, version);
        SSL_CTX_set_max_proto_version(ctx, version);
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(both.server.port()));
        SSL *ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        const bool done = ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0 && SSL_connect(ssl) == 1;
        SSL_free(ssl);
        close(fd);
        SSL_CTX_free(ctx);
        return done;
    };
    EXPECT_FALSE(handshake(TLS1_1_VERSION));
    EXPECT_TRUE(handshake(TLS1_2_VERSION));
}

// The scrape of a board with awkward sensor names and a refused read: values
// in base units, labels escaped and in UTF-8, and promtool's lint passes.
TEST_F(Remote, MetricsAreLintCleanInBaseUnitsWithEscapedLabels)
{
    patch(R"({"temperatureSensors": [{"name": "Caf\u00e9 \"hot\" \\ zone", "valueMilliCelsius": 47500},
                                     {"name": "Caf\u00e9 \"hot\" \\ zone", "valueMilliCelsius": 51000}],
              "callStatus": {"HalvoGetFanCount": "unsupported"}})");
    ASSERT_EQ(HalvoWatchdogEnable(0, 10000), 0);
    halvo::agent::Options options;
    options.tokensFile = tempFile("monitor mmmmmmmmmmmmmmmmmmmm scraper\n");
    Agent agent(options);
    unlink(options.tokensFile.c_str());

    httplib::Client client("127.0.0.1", agent.server.port());
    EXPECT_EQ(client.Get("/metrics")->status, 401);
    const auto scrape = client.Get("/metrics", {{"Authorization", "Bearer mmmmmmmmmmmmmmmmmmmm"}});
    ASSERT_TRUE(scrape);
    ASSERT_EQ(scrape->status, 200);
    EXPECT_EQ(scrape->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    const std::string &text = scrape->body;
    for (const char *line : {
             "halvo_temperature_celsius{sensor=\"Caf\xc3\xa9 \\\"hot\\\" \\\\ zone\",index=\"0\"} 47.5\n",
             "halvo_temperature_celsius{sensor=\"Caf\xc3\xa9 \\\"hot\\\" \\\\ zone\",index=\"1\"} 51\n",
             "halvo_read_success{read=\"fans\"} 0\n",
             "halvo_voltage_volts{sensor=\"+3.3V\",index=\"1\"} 3.312\n",
             "halvo_cpu_frequency_max_hertz 1800000000\n",
             "halvo_watchdog_timeout_seconds 10\n",
             "# TYPE halvo_boots_total counter\nhalvo_boots_total 117\n",
             "halvo_battery_state{battery=\"0\",state=\"charging\"} 1\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    EXPECT_EQ(text.find("halvo_fan_rpm"), std::string::npos) << "no values for a refused read";

    const char *promtool = std::getenv("HALVO_PROMTOOL");
    ASSERT_TRUE(promtool && *promtool) << "promtool is needed (scripts/deps.sh fetches it)";
    const std::string scraped = tempFile(text);
    EXPECT_EQ(std::system((std::string(promtool) + " check metrics < " + scraped).c_str()), 0) << text;
    unlink(scraped.c_str());
}

TEST(Agent, RefusesToServeTheNetworkUnprotected)
{
    using halvo::agent::Options;
    std::string error;
    Options options;
    ASSERT_TRUE(halvo::agent::parseOptions({"--bind", "0.0.0.0", "--port", "7891"}, options, error));
    EXPECT_FALSE(halvo::agent::checkSecurity(options, error));
    EXPECT_NE(error.find("needs TLS"), std::string::npos) << error;
    options.tlsCert = "board.pem";
    options.tlsKey = "board.key";
    EXPECT_FALSE(halvo::agent::checkSecurity(options, error));
    EXPECT_NE(error.find("client authentication"), std::string::npos) << error;
    options.tokensFile = "tokens";
    EXPECT_TRUE(halvo::agent::checkSecurity(options, error));
    options.bind = "::1";
    options.tlsCert.clear();
    EXPECT_FALSE(halvo::agent::checkSecurity(options, error)) << "a key without its certificate";
    EXPECT_FALSE(halvo::agent::parseOptions({"--port", "65536"}, options, error));
    EXPECT_FALSE(halvo::agent::parseOptions({"--tokens"}, options, error));

    // A tokens file others can read is refused, and so are short tokens.
    Options local;
    local.port = 0;
    local.tokensFile = tempFile("control cccccccccccccccccccc\n", 0640);
    halvo::agent::Server server;
    EXPECT_FALSE(server.start(local, error));
    EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
    std::map<std::string, halvo::agent::Token> tokens;
    EXPECT_FALSE(halvo::agent::parseTokens("monitor short\n", tokens, error));
    unlink(local.tokensFile.c_str());
}

TEST(Agent, CountsBootsByRenameAndLeavesADamagedCounterAlone)
{
    char templ[] = "/tmp/halvo-root.XXXXXX";
    const std::string root = mkdtemp(templ);
    const std::string path = halvo::agent::bootCountPath(root);
    int64_t count = 0;
    std::string error;
    EXPECT_FALSE(halvo::agent::advanceBootCount(root, count, error)) << "no state directory";
    EXPECT_NE(error.find("/var/lib/halvo/boot-count"), std::string::npos) << error;
    ASSERT_EQ(std::system(("mkdir -p " + root + "/var/lib/halvo").c_str()), 0);
    for (int64_t boot = 1; boot <= 3; ++boot) {
        ASSERT_TRUE(halvo::agent::advanceBootCount(root, count, error)) << error;
        EXPECT_EQ(count, boot);
    }
    auto content = [&] {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(content(), "3\n");
    struct stat st {
    };
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    std::ofstream(path) << "3x\n";
    EXPECT_FALSE(halvo::agent::advanceBootCount(root, count, error));
    EXPECT_EQ(content(), "3x\n");
    EXPECT_EQ(std::system(("rm -rf " + root).c_str()), 0);
}

// The agent drops connections idle for 5 s; the next call reconnects.
TEST_F(Remote, AnIdleConnectionOutlivesTheAgentsKeepAliveLimit)
{
    Agent agent;
    const int32_t h = connect(agent);
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));
    int32_t seconds = 0;
    EXPECT_EQ(HalvoSystemUpTime(h, &seconds), 0);
    HalvoLibUnInitialize(h);
}

TEST_F(Remote, AGoneOrSilentAgentIsAConnectionLossWithinTheLimit)
{
    const std::string conf = tempFile(
        "board = demo\nremote_call_timeout_ms = 300\nremote_connect_timeout_ms = 300\nremote_snapshot_ms = 100\n");
    setenv("HALVO_CONF", conf.c_str(), 1);
    auto agent = std::make_unique<Agent>();
    const int32_t h = connect(*agent);
    agent.reset();
    // Values fetched before are answered while younger than the snapshot age.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    int32_t seconds = 0;
    EXPECT_EQ(errorClass(HalvoSystemUpTime(h, &seconds)), HALVO_CLASS_CONNECTION);
    EXPECT_EQ(HalvoSystemUpTime(0, &seconds), 0) << "the local board is not held up";

    // Accepts connections (the kernel's backlog) and never answers.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(silent, reinterpret_cast<sockaddr *>(&addr), &len);
    const std::string address = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    int32_t handle = -1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(errorClass(HalvoLibInitialize(address.c_str(), HALVO_LIBINIT_PORT, &handle, 0, 0)),
              HALVO_CLASS_CONNECTION);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(errorClass(HalvoLibInitialize("10.9.9.9:7890", HALVO_LIBINIT_PORT, &handle, 0, 0)),
              HALVO_CLASS_CONNECTION)
        << "tests reach loopback only";
    close(silent);
    unsetenv("HALVO_CONF");
    unlink(conf.c_str());
    HalvoLibUnInitialize(h);
}

} // namespace
