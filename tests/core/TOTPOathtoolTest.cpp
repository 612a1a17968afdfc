// Cross-checks TOTP codes against OATH Toolkit's oathtool over generated throwaway secrets. The
// key reaches oathtool on its standard input, never on its command line.

#include <VarnoletCore/TOTP.h>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// The parent's environment, handed to oathtool unchanged, PATH included.
extern char** environ;

using VarnoletCore::TOTP;

namespace {

struct ProcessResult {
    // Stays -1 when the program cannot be started or does not exit normally.
    int status = -1;
    std::string output;
};

// Runs a program found on PATH with the arguments, feeding `input` to its standard input.
ProcessResult run(const std::vector<std::string>& arguments, const std::string& input)
{
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the read end of `in` becomes standard input and the write end of `out` becomes
    // standard output.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The child then closes all four original descriptors. If it kept in[1] open, its standard
    // input would never reach end of file.
    for (const int fd : {in[0], in[1], out[0], out[1]}) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        // The pointers stay valid while `arguments` lives. const_cast only meets the char* const[]
        // parameter type of posix_spawnp.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its copies of the child's ends, so reading `out` sees end of file once the
    // child exits.
    close(in[0]);
    close(out[1]);
    ProcessResult result;
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        ADD_FAILURE() << "cannot start " << arguments[0] << " (scripts/install-deps installs it)";
        return result;
    }
    // The input is a short line and fits in the pipe buffer, so writing before reading cannot block.
    const ssize_t written = write(in[1], input.data(), input.size());
    EXPECT_EQ(written, static_cast<ssize_t>(input.size()));
    close(in[1]);
    std::array<char, 4096> buffer{};
    ssize_t n = 0;
    // Reads until end of file, retrying a read cut short by a signal and stopping on any other
    // error.
    while ((n = read(out[0], buffer.data(), buffer.size())) != 0) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            break;
        }
        result.output.append(buffer.data(), static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A nonzero exit code or a death by signal fails the ASSERT_EQ on status in the test.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Encodes in the RFC 4648 base32 alphabet without "=" fill. The byte "f" (0x66) gives 12 ("M")
// from its top five bits, then 24 ("Y") from its last three bits shifted up, so "MY".
std::string base32(const std::string& bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    uint32_t accumulator = 0;
    int bits = 0;
    for (const char c : bytes) {
        accumulator = (accumulator << 8) | static_cast<unsigned char>(c);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out.push_back(alphabet[(accumulator >> bits) & 31]);
        }
    }
    if (bits > 0) {
        out.push_back(alphabet[(accumulator << (5 - bits)) & 31]);
    }
    return out;
}

std::string hex(const std::string& bytes)
{
    // Two lower-case digits per byte, the key form passed to oathtool.
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
        out.push_back(digits[static_cast<unsigned char>(c) & 15]);
    }
    return out;
}

struct Mode {
    const char* uriName;  // the otpauth "algorithm" value
    const char* oathName; // oathtool's --totp mode
};

TEST(TOTPOathtool, GeneratedSecretsGiveTheSameCodes)
{
    constexpr int kWindow = 24;       // codes per oathtool run: the start step and the next 24
    std::mt19937_64 random(20240611); // fixed, so a failure can be repeated
    const std::array<Mode, 3> modes = {Mode{"SHA1", "SHA1"}, Mode{"SHA256", "SHA256"},
                                       Mode{"SHA512", "SHA512"}};
    const std::array<int, 3> periods = {30, 45, 60};
    for (const Mode& mode : modes) {
        for (int digits = 6; digits <= 8; ++digits) {
            for (int round = 0; round < 4; ++round) {
                // Keys of 10 to 64 random bytes, 36 in all: 3 modes times 3 digit counts times 4
                // rounds.
                std::string key(10 + random() % 55, '\0');
                for (char& c : key) {
                    c = static_cast<char>(random() & 0xFF);
                }
                const int period = periods[random() % periods.size()];
                // Start moments below 4e9 seconds.
                const long long start = static_cast<long long>(random() % 4000000000ULL);
                const std::string uri = "otpauth://totp/Test?secret=" + base32(key) +
                                        "&algorithm=" + mode.uriName + "&digits=" + std::to_string(digits) +
                                        "&period=" + std::to_string(period);
                const std::optional<TOTP> totp = TOTP::parse(uri);
                ASSERT_TRUE(totp.has_value()) << uri;

                // -N "@start" sets the moment, -w asks for the codes of the following steps too,
                // and "-" makes oathtool read the hex key from standard input.
                const ProcessResult oath =
                    run({"oathtool", std::string("--totp=") + mode.oathName, "-d", std::to_string(digits),
                         "-s", std::to_string(period) + "s", "-N", "@" + std::to_string(start), "-w",
                         std::to_string(kWindow), "-"},
                        hex(key) + "\n");
                ASSERT_EQ(oath.status, 0);
                std::istringstream lines(oath.output);
                std::string expected;
                int step = 0;
                while (std::getline(lines, expected)) {
                    // Line number `step` is oathtool's code for the moment `step` periods after
                    // the start.
                    const double moment = static_cast<double>(start) + static_cast<double>(step) * period;
                    EXPECT_EQ(totp->code(moment), expected)
                        << mode.uriName << ", " << digits << " digits, " << period << " s, step " << step
                        << " from " << start;
                    ++step;
                }
                // The start step plus 24 more, so a missing or extra line fails here.
                EXPECT_EQ(step, kWindow + 1);
            }
        }
    }
}

} // namespace
