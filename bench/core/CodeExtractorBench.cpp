// Throughput of the code extractor on text-message and mail-sized texts, its cost per byte on long
// ordinary text, and its time on hostile text.
//
// After the benchmarks it prints the full reading of a message (everything the model asks of it)
// for each shape, beside the same reading with every search run over the whole text, as the
// extractor searched before its prefilters (the reference; it shares the faster character walks, so
// the extractor of before was slower still): the cost per byte of ordinary text (goal:
// at least 5 MB/s, and linear in the length), hostile 256 KiB texts (goal: under 0.5 s each) and text
// messages (goal: at least 10,000 a second). --no-reference leaves the reference out, which takes a
// few seconds a hostile text.
//
// Messages of your own: --messages=FILE (or VARNOLET_BENCH_MESSAGES=FILE), one message per line, a line
// break inside a message written as \n (and a backslash as \\).

#include "LongTexts.h"
#include "Regex.h"

#include <VarnoletCore/CodeExtractor.h>
#include <VarnoletCore/ServiceIdentity.h>
#include <VarnoletCore/SignInLink.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

// Everything the model asks of one message, under one budget: the code, the sign-in link (a mail's;
// judged from its subject, its first line here), the service named by a generic sender, the validity,
// the domain (a text message's, from an origin line or a known service), the origin domain and the
// recovery inbox's keyword test.
void readOne(const std::string& message)
{
    const CodeExtractor::MessageBudget budget(message);
    // A subject is one header line: the first line of the text, cut where a header line would end.
    const std::string subject = message.substr(0, std::min<size_t>(message.find('\n'), 998));
    benchmark::DoNotOptimize(CodeExtractor::code(message));
    benchmark::DoNotOptimize(SignInLink::find({}, subject, message));
    const std::string name =
        ServiceIdentity::name("No Reply", "no-reply@accounts.shop.example", true, message);
    benchmark::DoNotOptimize(CodeExtractor::validity(message));
    benchmark::DoNotOptimize(ServiceIdentity::domain("+15550100", false, message, name));
    benchmark::DoNotOptimize(CodeExtractor::originDomain(message));
    benchmark::DoNotOptimize(CodeExtractor::hasCodeContext(message));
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

// The full reading of long ordinary texts of the fetch size.
const std::vector<std::pair<const char*, std::string>>& ordinaryTexts()
{
    static const std::vector<std::pair<const char*, std::string>> texts = {
        {"prose 256 KiB", LongTexts::prose(256 * 1024, kCodeLine)},
        {"newsletter 256 KiB", LongTexts::newsletter(256 * 1024, kCodeLine)},
        {"Chinese 256 KiB",
         LongTexts::chineseProse(256 * 1024, "\n\xE6\x82\xA8\xE7\x9A\x84\xE9\xAA\x8C\xE8\xAF\x81\xE7\xA0\x81"
                                             "\xE6\x98\xAF"
                                             "482913\xE3\x80\x82")},
        {"keyword 256 KiB", LongTexts::keywordRepeated(256 * 1024, "verification ", "123456")},
    };
    return texts;
}

void BM_ReadOrdinary(benchmark::State& state)
{
    const auto& [name, text] = ordinaryTexts().at(static_cast<size_t>(state.range(0)));
    state.SetLabel(name);
    for (auto _ : state) {
        readOne(text);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
// One run a row of the table, however many it has.
BENCHMARK(BM_ReadOrdinary)
    ->DenseRange(0, static_cast<int>(ordinaryTexts().size()) - 1)
    ->Unit(benchmark::kMillisecond);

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
        // a mail address, then at signs to the end of its run (no space before the code)
        {"address, at signs", repeated(kFetchLimit - 20, "x@y.z", "@a") + " Your code is 123456"},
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
// One run a row of the table, however many it has.
BENCHMARK(BM_CodeHostile)
    ->DenseRange(0, static_cast<int>(hostileTexts().size()) - 1)
    ->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_ReadHostile)
    ->DenseRange(0, static_cast<int>(hostileTexts().size()) - 1)
    ->Unit(benchmark::kMillisecond);

// --- Comparisons within one run -------------------------------------------------------------------

// Seconds of this thread's processor time per call (the cost on one core, whatever else the machine
// runs): the fastest of a few rounds, each long enough to be timed well.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double secondsPerCall(const std::function<void()>& call)
{
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        int calls = 0;
        const double start = threadSeconds();
        double elapsed = 0;
        do {
            call();
            ++calls;
            elapsed = threadSeconds() - start;
        } while (elapsed < 0.25);
        const double perCall = elapsed / calls;
        best = round == 0 ? perCall : std::min(best, perCall);
    }
    return best;
}

// Seconds per full reading of `text`, and of the reference (whole-text searches) unless left out.
struct Timing {
    double now = 0;
    double reference = 0;
};

Timing timeReading(const std::function<void()>& read, bool withReference)
{
    Timing timing;
    timing.now = secondsPerCall(read);
    if (withReference) {
        const VarnoletCore::detail::WholeTextSearches whole;
        timing.reference = secondsPerCall(read);
    }
    return timing;
}

void printRow(const char* name, size_t bytes, const Timing& timing, bool withReference)
{
    const double megabytes = static_cast<double>(bytes) / 1e6;
    std::printf("  %-22s %9.2f ms %8.2f MB/s", name, timing.now * 1e3, megabytes / timing.now);
    if (withReference) {
        std::printf("   reference %9.2f ms %7.2f MB/s  %6.1fx", timing.reference * 1e3,
                    megabytes / timing.reference, timing.reference / timing.now);
    }
    std::printf("\n");
}

void printComparisons(bool withReference)
{
    std::printf(
        "\nThe full reading of one message (code, link, service, validity, domain, origin, keyword test)\n");
    std::printf("Ordinary text, the code in its last line (goal: at least 5 MB/s):\n");
    double smallest = 0;
    double largest = 0;
    for (const size_t kib : {8, 16, 32, 64, 128, 256}) {
        const std::string text = LongTexts::prose(kib * 1024, kCodeLine);
        const Timing timing = timeReading([&] { readOne(text); }, withReference);
        const std::string name = "prose " + std::to_string(kib) + " KiB";
        printRow(name.c_str(), text.size(), timing, withReference);
        const double perByte = timing.now / static_cast<double>(text.size());
        smallest = kib == 8 ? perByte : smallest;
        largest = kib == 256 ? perByte : largest;
    }
    std::printf("  cost per byte, 256 KiB against 8 KiB: %.2fx (goal: at most 2x)\n", largest / smallest);
    const auto& ordinary = ordinaryTexts();
    for (const auto& [name, text] : ordinary) {
        if (std::string(name).rfind("prose", 0) == 0) {
            continue; // above
        }
        printRow(name, text.size(), timeReading([&] { readOne(text); }, withReference), withReference);
    }
    for (const auto& [name, messages] :
         {std::pair<const char*, const std::vector<std::string>*>{"mails", &mailSamples()},
          {"text messages", &smsSamples()}}) {
        size_t bytes = 0;
        for (const std::string& message : *messages) {
            bytes += message.size();
        }
        const Timing timing = timeReading(
            [&] {
                for (const std::string& message : *messages) {
                    readOne(message);
                }
            },
            withReference);
        const std::string label = std::string(name) + " (" + std::to_string(messages->size()) + ")";
        printRow(label.c_str(), bytes, timing, withReference);
        std::printf("  %-22s %9.0f a second%s", "", static_cast<double>(messages->size()) / timing.now,
                    messages == &smsSamples() ? " (goal: at least 10,000)" : "");
        if (withReference) {
            std::printf("   reference %9.0f a second",
                        static_cast<double>(messages->size()) / timing.reference);
        }
        std::printf("\n");
    }

    std::printf("Hostile 256 KiB texts (goal: under 500 ms each):\n");
    for (const Hostile& hostile : hostileTexts()) {
        printRow(hostile.name, hostile.text.size(),
                 timeReading([&] { readOne(hostile.text); }, withReference), withReference);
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
    bool withReference = true;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        constexpr const char* flag = "--messages=";
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
            path = argv[i] + std::strlen(flag);
        } else if (std::strcmp(argv[i], "--no-comparisons") == 0) {
            noComparisons = true;
        } else if (std::strcmp(argv[i], "--no-reference") == 0) {
            withReference = false;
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
    // replaced it: CPU time per iteration, the fastest of six runs. BM_Read* then read the code, context,
    // validity and service only; the reading now also takes the link, domain and origin domain.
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
        printComparisons(withReference);
    }
    return 0;
}
