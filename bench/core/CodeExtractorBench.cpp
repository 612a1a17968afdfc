// Throughput of the code extractor on text-message and mail-sized texts, its cost per byte on long
// ordinary text, and its time on hostile text.
//
// After the benchmarks it prints how the cost of reading long text compares: the cost per byte of
// ordinary prose from 8 KiB to 256 KiB (linear: within 2x), and each hostile 256 KiB text against an
// ordinary 256 KiB prose text measured in the same run (at most 10x).
//
// Messages of your own: --messages=FILE (or VARNOLET_BENCH_MESSAGES=FILE), one message per line, a line
// break inside a message written as \n (and a backslash as \\).

#include "LongTexts.h"

#include <VarnoletCore/CodeExtractor.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

using namespace VarnoletCore;

namespace {

const std::vector<std::string>& smsSamples()
{
    static const std::vector<std::string> samples = {
        "Your verification code is 482913",
        "<#> Acme: 482913 is your code. Don't share it with anyone. FA+9qCX9VSu",
        "[Acme] Your login code is 7731. It expires in 10 minutes.",
        "482913 is your Acme verification code. Valid for 5 minutes.",
        "Use 482913 to sign in to Acme Bank. Never share this code.",
        "Your Acme code: 482-913\n\n@acme.example #482913",
        "G-482913 is your Google verification code.",
        "Your order #558812 has shipped and will arrive on Tuesday.",
        "Hi! Are we still meeting at 7? Call me on 555 0134",
        "Koda za prijavo: 482913. Koda velja 3 ure.",
        "Ihr Bestätigungscode lautet 482913. Gültig 10 Minuten.",
        "【Acme】验证码482913，5分钟内有效。",
        "YOUR LOGIN CODE IS ABCDEF. DO NOT SHARE IT.",
        "Use code SAVE20 for 20% off your next order!",
        "Booking confirmation: 12345678. Your PIN: 4321",
        "Your Uber code: 4829. Never share this code. Reply STOP ASSIST to 83228 to unsubscribe.",
    };
    return samples;
}

// Mails as their plain text reaches the extractor: a subject line, greetings, the code and a footer.
const std::vector<std::string>& mailSamples()
{
    static const std::vector<std::string> samples = [] {
        const std::string footer =
            "\n\nIf you didn't request this, you can safely ignore this email. Someone else might have typed "
            "your email address by mistake.\n\nThanks,\nThe Acme team\n\n"
            "Acme Inc., 1 Market Street, Suite 300, Springfield 12345\n"
            "You are receiving this email because you have an account at https://acme.example/account.\n"
            "Unsubscribe: https://acme.example/unsubscribe?u=8842113&t=99120 | Privacy: "
            "https://acme.example/privacy\n";
        std::string filler;
        for (int i = 0; i < 12; ++i) {
            filler += "Our newsletter for week " + std::to_string(10 + i) +
                      ": new features, 20% off selected plans until 31 March, and stories from our customers "
                      "in 24 countries. Read more at https://acme.example/news/" +
                      std::to_string(1000 + i) + "\n";
        }
        return std::vector<std::string>{
            "Your Acme verification code\n\nHi Sam,\n\nHere is your verification code:\n\n482913\n\n"
            "This code expires in 15 minutes." +
                footer,
            "Sign in to Acme\n\nHello,\n\nWe received a request to sign in to your Acme account from a new "
            "device (Firefox on Linux, Ljubljana, Slovenia).\n\nYour login code:\n\nABCD-1234\n\n"
            "Enter it on the sign-in page to continue." +
                footer,
            "Your Acme order 558812\n\nThank you for your order! Order number: 558812\nInvoice no. "
            "2024-7781\n"
            "Items: 2 x Widget (SKU 44120), 1 x Gadget (SKU 99812)\nTotal: $149.90\n" +
                filler + footer,
            "Confirm your email address\n\nPlease confirm your email address by clicking the link below or "
            "entering the code 771204 in the app. The code is valid for 24 hours.\n" +
                filler + footer,
        };
    }();
    return samples;
}

void extractAll(benchmark::State& state, const std::vector<std::string>& messages)
{
    size_t bytes = 0;
    for (const std::string& message : messages) {
        bytes += message.size();
    }
    for (auto _ : state) {
        for (const std::string& message : messages) {
            benchmark::DoNotOptimize(CodeExtractor::code(message));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(messages.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

// Everything the model asks of one message: code, context, validity and service, under one budget.
void readOne(const std::string& message)
{
    const CodeExtractor::MessageBudget budget(message);
    benchmark::DoNotOptimize(CodeExtractor::code(message));
    benchmark::DoNotOptimize(CodeExtractor::hasCodeContext(message));
    benchmark::DoNotOptimize(CodeExtractor::validity(message));
    benchmark::DoNotOptimize(CodeExtractor::service(message));
}

void readAll(benchmark::State& state, const std::vector<std::string>& messages)
{
    for (auto _ : state) {
        for (const std::string& message : messages) {
            readOne(message);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(messages.size()));
}

void BM_CodeSms(benchmark::State& state)
{
    extractAll(state, smsSamples());
}
BENCHMARK(BM_CodeSms);

void BM_CodeMail(benchmark::State& state)
{
    extractAll(state, mailSamples());
}
BENCHMARK(BM_CodeMail);

void BM_ReadSms(benchmark::State& state)
{
    readAll(state, smsSamples());
}
BENCHMARK(BM_ReadSms);

void BM_ReadMail(benchmark::State& state)
{
    readAll(state, mailSamples());
}
BENCHMARK(BM_ReadMail);

// --- Long ordinary text ---------------------------------------------------------------------------

// The code stands in the last line, after the whole text.
const std::string kCodeLine = "\nYour code is 482913.";

void BM_CodeProse(benchmark::State& state)
{
    const std::string text = LongTexts::prose(static_cast<size_t>(state.range(0)) * 1024, kCodeLine);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CodeExtractor::code(text));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CodeProse)->RangeMultiplier(2)->Range(8, 256)->Unit(benchmark::kMillisecond);

void BM_CodeNewsletter(benchmark::State& state)
{
    const std::string text = LongTexts::newsletter(static_cast<size_t>(state.range(0)) * 1024, kCodeLine);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CodeExtractor::code(text));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CodeNewsletter)->Arg(8)->Arg(256)->Unit(benchmark::kMillisecond);

// --- Hostile text ---------------------------------------------------------------------------------

struct Hostile {
    const char* name;
    std::string text;
};

// 256 KiB texts that push a pattern into super-linear work or pile up candidates.
const std::vector<Hostile>& hostileTexts()
{
    using LongTexts::kFetchLimit;
    using LongTexts::repeated;
    static const std::vector<Hostile> texts = {
        // one long token with an at sign
        {"at-sign token", repeated(kFetchLimit - 1, "Your code is 123456 ", "a") + "@"},
        {"long word", repeated(kFetchLimit, "Your code is 123456 ", "k")},
        // a candidate every few characters
        {"crowded line", repeated(kFetchLimit, "", "code: 48213 x ")},
        // introduced candidates on one line
        {"introduced line", repeated(kFetchLimit, "code ", "x: 4821 x: AB12 ")},
        {"blank lines", repeated(kFetchLimit - 9, "Your login code:", "\n") + "ABCD-1234"},
        {"code chains", repeated(kFetchLimit, "", "code is abc-def-ghi-jkl ")},
        {"code lines", repeated(kFetchLimit, "", "Your code: 123456\n")},
        {"at signs", repeated(kFetchLimit, "Your code is 123456 ", "a@")},
    };
    return texts;
}

void BM_CodeHostile(benchmark::State& state)
{
    const Hostile& hostile = hostileTexts().at(static_cast<size_t>(state.range(0)));
    state.SetLabel(hostile.name);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CodeExtractor::code(hostile.text));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(hostile.text.size()));
}
BENCHMARK(BM_CodeHostile)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// The rest of what the model asks of a message, each call with a budget of its own.
void BM_ReadHostile(benchmark::State& state)
{
    const Hostile& hostile = hostileTexts().at(static_cast<size_t>(state.range(0)));
    state.SetLabel(hostile.name);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CodeExtractor::hasCodeContext(hostile.text));
        benchmark::DoNotOptimize(CodeExtractor::validity(hostile.text));
        benchmark::DoNotOptimize(CodeExtractor::service(hostile.text));
    }
}
BENCHMARK(BM_ReadHostile)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// --- Comparisons within one run -------------------------------------------------------------------

// Seconds per call: the fastest of a few rounds, each long enough to be timed well, so that other
// work on the machine disturbs the comparison as little as it can.
double secondsPerCall(const std::function<void()>& call)
{
    using Clock = std::chrono::steady_clock;
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        int calls = 0;
        const Clock::time_point start = Clock::now();
        double elapsed = 0;
        do {
            call();
            ++calls;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < 0.25);
        const double perCall = elapsed / calls;
        best = round == 0 ? perCall : std::min(best, perCall);
    }
    return best;
}

// Whole readings of a message (code, context, validity, service under one budget): the cost per byte
// of ordinary prose by length, then every hostile text against ordinary prose of its size.
void printComparisons()
{
    std::printf("\nReading one message (code, context, validity, service under one budget)\n");
    std::printf("Ordinary prose, the code in its last line:\n");
    double smallest = 0;
    double largest = 0;
    double prose256 = 0;
    for (const size_t kib : {8, 16, 32, 64, 128, 256}) {
        const std::string text = LongTexts::prose(kib * 1024, kCodeLine);
        const double seconds = secondsPerCall([&] { readOne(text); });
        const double perByte = seconds / static_cast<double>(text.size()) * 1e9;
        std::printf("  %3zu KiB  %9.2f ms  %6.1f ns/byte\n", kib, seconds * 1e3, perByte);
        smallest = kib == 8 ? perByte : smallest;
        largest = kib == 256 ? perByte : largest;
        prose256 = kib == 256 ? seconds : prose256;
    }
    std::printf("  cost per byte, 256 KiB against 8 KiB: %.2fx (goal: at most 2x)\n", largest / smallest);

    std::printf("Hostile 256 KiB texts against the 256 KiB prose (%.2f ms):\n", prose256 * 1e3);
    for (const Hostile& hostile : hostileTexts()) {
        const double seconds = secondsPerCall([&] { readOne(hostile.text); });
        std::printf("  %-16s %9.2f ms  %5.2fx (goal: at most 10x)\n", hostile.name, seconds * 1e3,
                    seconds / prose256);
    }
}

// One message per line; \n, \r, \t and \\ written escaped.
std::vector<std::string> readMessages(const char* path)
{
    std::ifstream in(path);
    if (!in) {
        std::cerr << "Cannot read the messages file " << path << "\n";
        std::exit(1);
    }
    std::vector<std::string> messages;
    for (std::string line; std::getline(in, line);) {
        std::string message;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                const char next = line[i + 1];
                const char* escaped = std::strchr("nrt\\", next);
                if (escaped) {
                    message += "\n\r\t\\"[escaped - "nrt\\"];
                    ++i;
                    continue;
                }
            }
            message += line[i];
        }
        messages.push_back(std::move(message));
    }
    return messages;
}

} // namespace

int main(int argc, char** argv)
{
    const char* path = std::getenv("VARNOLET_BENCH_MESSAGES");
    bool noComparisons = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        constexpr const char* flag = "--messages=";
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
            path = argv[i] + std::strlen(flag);
        } else if (std::strcmp(argv[i], "--no-comparisons") == 0) {
            noComparisons = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    std::vector<std::string> messages;
    if (path && *path) {
        messages = readMessages(path);
        benchmark::RegisterBenchmark("BM_CodeFile",
                                     [&messages](benchmark::State& state) { extractAll(state, messages); });
        benchmark::RegisterBenchmark("BM_ReadFile",
                                     [&messages](benchmark::State& state) { readAll(state, messages); });
    }
    // The figures of the extractor before its search limits grew with the text (fixed limits, no
    // budget per message), measured on the development machine interleaved with the code that
    // replaced it: CPU time per iteration, the fastest of six runs. Throughput is to stay within 10%.
    benchmark::AddCustomContext("starting point BM_CodeSms", "1.16 ms");
    benchmark::AddCustomContext("starting point BM_CodeMail", "6.40 ms");
    benchmark::AddCustomContext("starting point BM_ReadSms", "1.73 ms");
    benchmark::AddCustomContext("starting point BM_ReadMail", "9.41 ms");
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!noComparisons) {
        printComparisons();
    }
    return 0;
}
