// Throughput of the code extractor on text-message and mail-sized texts, and its time on hostile text.
//
// Messages of your own: --messages=FILE (or VARNOLET_BENCH_MESSAGES=FILE), one message per line, a line
// break inside a message written as \n (and a backslash as \\).

#include <VarnoletCore/CodeExtractor.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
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

// Everything the model asks of one message: code, context, validity and service.
void readAll(benchmark::State& state, const std::vector<std::string>& messages)
{
    for (auto _ : state) {
        for (const std::string& message : messages) {
            benchmark::DoNotOptimize(CodeExtractor::code(message));
            benchmark::DoNotOptimize(CodeExtractor::hasCodeContext(message));
            benchmark::DoNotOptimize(CodeExtractor::validity(message));
            benchmark::DoNotOptimize(CodeExtractor::service(message));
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

// 256 KiB texts that push a pattern into super-linear work or pile up candidates.
constexpr size_t kHostileSize = 256 * 1024;

std::string repeated(const std::string& piece)
{
    std::string out;
    while (out.size() < kHostileSize) {
        out += piece;
    }
    return out;
}

const std::vector<std::string>& hostileTexts()
{
    static const std::vector<std::string> texts = {
        "Your code is 123456 " + std::string(kHostileSize, 'a') + "@", // one long token with an at sign
        "Your code is 123456 " + std::string(kHostileSize, 'k'),       // one long word
        repeated("code: 48213 x "),                                    // a candidate every few characters
        "code " + repeated("x: 4821 x: AB12 "),                        // introduced candidates on one line
        "Your login code:" + std::string(kHostileSize, '\n') + "ABCD-1234", // blank lines
    };
    return texts;
}

void BM_CodeHostile(benchmark::State& state)
{
    const std::string& text = hostileTexts().at(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(CodeExtractor::code(text));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CodeHostile)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_ReadHostile(benchmark::State& state)
{
    const std::string& text = hostileTexts().at(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(CodeExtractor::hasCodeContext(text));
        benchmark::DoNotOptimize(CodeExtractor::validity(text));
        benchmark::DoNotOptimize(CodeExtractor::service(text));
    }
}
BENCHMARK(BM_ReadHostile)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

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
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        constexpr const char* flag = "--messages=";
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
            path = argv[i] + std::strlen(flag);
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
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
