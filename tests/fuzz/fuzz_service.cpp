// halvo-agent's request path under libFuzzer: an input is the bytes a peer
// sends on one connection (one or more requests, pipelined), answered as the
// agent answers them: parsed with its limits, admitted from the header,
// then served. Two bearer tokens are known:
//   Authorization: Bearer cccccccccccccccccccc   the control role
//   Authorization: Bearer mmmmmmmmmmmmmmmmmmmm   the monitor role
//
// Whatever the input, every answer carries a status the agent sends on
// purpose, a stranger or a monitor never changes the board, and a
// connection without any 200 reached no board call.
#include "agent/exchange.h"
#include "libhalvo/backends/sim/halvo_sim.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace
{

using halvo::remote::Role;

void require(bool holds)
{
    if (!holds)
        std::abort();
}

const halvo::agent::Agent &agent()
{
    static const halvo::agent::Options options;
    static const halvo::agent::Agent a(options, {{"cccccccccccccccccccc", {Role::Control, "lab"}},
                                                 {"mmmmmmmmmmmmmmmmmmmm", {Role::Monitor, "watcher"}}});
    return a;
}

// The status code of an answer.
int statusOf(const std::string &answer)
{
    require(answer.compare(0, 9, "HTTP/1.1 ") == 0 || answer.compare(0, 9, "HTTP/1.0 ") == 0);
    return std::atoi(answer.c_str() + 9);
}

bool controlCalled()
{
    std::string log(halvo_sim_call_log(nullptr, 0), '\0');
    halvo_sim_call_log(log.data(), log.size() + 1);
    for (const halvo::remote::Row &row : halvo::remote::rows())
        if (row.role() == Role::Control && log.find(row.name) != std::string::npos)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Whatever the caller's environment: the host board would let an input
    // write to buses or power the machine off, and a call log would grow for
    // every input.
    setenv("HALVO_BOARD", "demo", 1);
    setenv("HALVO_SIM_BOARD", "", 1);
    setenv("HALVO_REMOTE_ALLOW", "loopback", 1);
    setenv("HALVO_REMOTE_CONF", "/nonexistent", 1);
    unsetenv("HALVO_SIM_LOG");
    halvo_sim_reset();
    halvo_sim_record_calls(1);
    // Up-time and other clocked reads answer the same for the same input.
    halvo_sim_freeze_clock(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    halvo_sim_clear_call_log();
    static const std::set<int> sent = {100, 200, 400, 401, 403, 404, 405, 413, 415, 426, 431};
    bool served = false;
    for (const std::string &answer : halvo::agent::converse(agent(), bytes)) {
        const int status = statusOf(answer);
        require(sent.count(status) == 1);
        served = served || status == 200;
    }
    if (!served)
        require(halvo_sim_call_log(nullptr, 0) == 0);
    const bool changed = controlCalled();
    if (bytes.find("cccccccccccccccccccc") == std::string::npos)
        require(!changed);
    // A control call may have changed the board; the next input starts from
    // the demo board again, so a crash replays from its own input alone.
    if (changed) {
        halvo_sim_reset();
        halvo_sim_freeze_clock(1);
    }
    return 0;
}
