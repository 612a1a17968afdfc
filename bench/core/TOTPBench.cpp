// TOTP codes per second, beside OATH Toolkit's oathtool computing a window of codes for the same
// key, so the two per-code times can be compared in one run. The key is the public RFC 6238 test
// seed and reaches oathtool on its standard input.

#include <VarnoletCore/TOTP.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

using VarnoletCore::TOTP;

namespace {

struct Seed {
    const char* mode;   // oathtool's --totp mode and the otpauth algorithm
    const char* base32; // the RFC 6238 seed of that hash
    const char* hex;
};

const Seed kSeeds[] = {
    {"SHA1", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", "3132333435363738393031323334353637383930"},
    {"SHA256", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA",
     "3132333435363738393031323334353637383930313233343536373839303132"},
    {"SHA512",
     "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGN"
     "A",
     "31323334353637383930313233343536373839303132333435363738393031323334353637383930313233343536"
     "373839303132333435363738393031323334"},
};

constexpr int kOathWindow = 100000; // oathtool prints the start step's code and this many more

void BM_TOTPCode(benchmark::State& state)
{
    const Seed& seed = kSeeds[state.range(0)];
    const std::optional<TOTP> totp = TOTP::parse(std::string("otpauth://totp/b?digits=8&algorithm=") +
                                                 seed.mode + "&secret=" + seed.base32);
    if (!totp) {
        state.SkipWithError("seed does not parse");
        return;
    }
    double moment = 1700000000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(totp->code(moment));
        moment += 30; // a new counter each time, as a window of codes has
    }
    state.SetLabel(seed.mode);
    state.SetItemsProcessed(state.iterations());
}

// One oathtool run: kOathWindow + 1 codes, printed to /dev/null.
bool runOathtool(const Seed& seed)
{
    int in[2];
    if (pipe(in) != 0) {
        return false;
    }
    const int devNull = open("/dev/null", O_WRONLY);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, devNull, STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[0]);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, devNull);
    std::vector<std::string> arguments = {
        "oathtool", std::string("--totp=") + seed.mode, "-d", "8", "-N", "@1700000000",
        "-w",       std::to_string(kOathWindow),        "-"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "oathtool", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(devNull);
    const std::string key = std::string(seed.hex) + "\n";
    const bool wrote =
        spawned == 0 && write(in[1], key.data(), key.size()) == static_cast<ssize_t>(key.size());
    close(in[1]);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return wrote && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_OathtoolCode(benchmark::State& state)
{
    const Seed& seed = kSeeds[state.range(0)];
    for (auto _ : state) {
        if (!runOathtool(seed)) {
            state.SkipWithError("oathtool failed (scripts/install-deps installs it)");
            return;
        }
    }
    state.SetLabel(seed.mode);
    state.SetItemsProcessed(state.iterations() * (kOathWindow + 1));
}

BENCHMARK(BM_TOTPCode)->DenseRange(0, 2);
// The work happens in the child process, so only wall-clock time means anything.
BENCHMARK(BM_OathtoolCode)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
