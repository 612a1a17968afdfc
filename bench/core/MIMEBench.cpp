// Throughput of the mail parser over a folder of mails, on large synthetic mails of the callers'
// full size, and its time on hostile HTML. After the benchmarks it runs mime_python.py on the same
// folder and prints Python's email package's throughput beside ours, with the ratio.
//
// Mails of your own: --mails=FOLDER (or VARNOLET_BENCH_MAILS=FOLDER): every regular file in it.
// The default is CPython's sample mails (their msg_* files). --no-python skips the comparison.

#include <VarnoletCore/MIME.h>
#include <VarnoletCore/SignInLink.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace VarnoletCore;

namespace {

// The sample filter in readMails applies only when the folder equals this path as an fs::path, so
// the same folder spelled another way, such as with a trailing slash, has all its regular files
// read.
constexpr const char* kDefaultFolder = "/usr/lib/python3.11/test/test_email/data";
// 256 KiB: each large and hostile mail below is built past this size and then cut to exactly this
// many bytes.
constexpr size_t kFetchLimit = 262144;
// Both the registration in main and Reporter use this name, and Reporter matches runs by it, so
// the Python comparison finds its rate only while the two stay the same.
constexpr const char* kFolderBenchmark = "BM_ParseFolder";

// Reads every chosen file as raw bytes. A folder that cannot be listed makes directory_iterator
// throw.
std::vector<std::string> readMails(const std::string& folder)
{
    const bool samples = fs::path(folder) == fs::path(kDefaultFolder);
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The sample folder also holds images and sounds for other tests.
        if (entry.is_regular_file() && (!samples || name.rfind("msg_", 0) == 0)) {
            paths.push_back(entry.path());
        }
    }
    // The listing order of a directory is unspecified; sorting gives each run the same files in
    // the same order.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> mails;
    for (const fs::path& path : paths) {
        // Binary mode keeps line endings as stored, so the bytes counted are the bytes parsed.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        mails.push_back(bytes.str());
    }
    return mails;
}

void parseAll(benchmark::State& state, const std::vector<std::string>& mails)
{
    // The total is summed once, outside the timed loop. SetBytesProcessed then yields the
    // bytes_per_second counter that Reporter reads.
    size_t bytes = 0;
    for (const std::string& mail : mails) {
        bytes += mail.size();
    }
    for (auto _ : state) {
        for (const std::string& mail : mails) {
            benchmark::DoNotOptimize(MIME::parse(mail));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["files"] = static_cast<double>(mails.size());
}

void parseOne(benchmark::State& state, const std::string& mail)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(MIME::parse(mail));
    }
    state.SetBytesProcessed(static_cast<int64_t>(mail.size()) * state.iterations());
}

// Encodes only whole groups of three bytes, writing no padding; up to two trailing bytes are not
// encoded. A line break follows every 19 groups, that is 76 characters: at i = 54, i / 3 + 1 = 19,
// so the break comes after the 76th character.
std::string base64(const std::string& bytes)
{
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
        // Packs three bytes into 24 bits. For k = 0 to 3 the shifts are 18, 12, 6 and 0, each
        // taking the next 6 bits from the top.
        const uint32_t q = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int k = 0; k < 4; ++k) {
            out.push_back(digits[(q >> (18 - 6 * k)) & 63]);
        }
        if ((i / 3 + 1) % 19 == 0) {
            out.push_back('\n');
        }
    }
    return out;
}

// The subject is a Q-encoded word, so each parse also decodes a header.
const char* kHeaders = "From: \"Acme Shop\" <no-reply@acme.test>\n"
                       "Subject: =?utf-8?Q?Sign_in_to_Acme_=E2=80=94_your_code?=\n"
                       "MIME-Version: 1.0\n";

// A newsletter-like HTML mail of the full fetch size: tables, styles, many anchors and entities.
std::string largeHtmlMail()
{
    std::string html = "<html><head><title>Acme</title><style>td{padding:0}</style></head><body><table>";
    // Rows are appended until the limit is reached. The cut at the end then drops the closing tags
    // and part of the last row. The i in each token keeps every link distinct.
    for (int i = 0; html.size() < kFetchLimit; ++i) {
        html += "<tr><td class=\"x\"><p>Your code is <b>48291" + std::to_string(i % 10) +
                "</b>&nbsp;&ndash; it expires in 10&nbsp;minutes. Caf&#233; &amp; more.</p>"
                "<a href=\"https://acme.test/login/magic?token=abc" +
                std::to_string(i) + "&amp;u=1\"><img src=\"b.png\" alt=\"Sign in\"></a></td></tr>\n";
    }
    std::string mail = std::string(kHeaders) + "Content-Type: text/html; charset=utf-8\n\n" + html;
    mail.resize(kFetchLimit);
    return mail;
}

// A Base64 plain-text mail of the full fetch size, cut in the middle like a fetched one.
std::string largeBase64Mail()
{
    std::string text;
    // Base64 grows the text by a third plus line breaks, so the cut to kFetchLimit ends the body
    // well before the encoded text ends, in the middle of a line.
    while (text.size() < kFetchLimit) {
        text += "Votre code de connexion est 482913 \xE2\x80\x94 valable 10 minutes. "
                "https://acme.test/login?code=482913\n";
    }
    std::string mail = std::string(kHeaders) +
                       "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n" +
                       base64(text);
    mail.resize(kFetchLimit);
    return mail;
}

// Unclosed anchors: the anchor pattern is quadratic on them; the time limit of each search bounds it.
std::string hostileAnchorMail()
{
    // Only one header precedes the body. The anchors repeat with no closing tag until the cut.
    std::string mail = "Content-Type: text/html\n\n<p>code 4711</p>";
    while (mail.size() < kFetchLimit) {
        mail += "<a href=\"https://x.test/\">";
    }
    mail.resize(kFetchLimit);
    return mail;
}

// Many anchors whose labels each hold an unclosed hidden element: one time-limited search per anchor.
std::string hostileLabelMail()
{
    std::string mail = "Content-Type: text/html\n\n";
    // Each anchor is 12 + 7000 + 4 = 7016 bytes. After the 25-byte header, 37 whole anchors fit,
    // and the cut falls inside the 38th.
    while (mail.size() < kFetchLimit) {
        mail += "<a href=\"u\">";
        for (int i = 0; i < 1000; ++i) {
            mail += "<style>";
        }
        mail += "</a>";
    }
    mail.resize(kFetchLimit);
    return mail;
}

void signInLink(benchmark::State& state)
{
    // Parsed once, outside the loop, so only SignInLink::find is timed. The counter shows how many
    // links it chooses among.
    const MailMessage message = MIME::parse(largeHtmlMail());
    for (auto _ : state) {
        benchmark::DoNotOptimize(SignInLink::find(message.links, message.subject, message.text));
    }
    state.counters["links"] = static_cast<double>(message.links.size());
}

// Keeps the folder benchmark's rate for the comparison with Python printed at the end.
class Reporter : public benchmark::ConsoleReporter {
public:
    double folderBytesPerSecond = 0;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Only RT_Iteration runs are taken, so aggregate rows (mean, median) from repetitions
            // do not overwrite the rate. With repetitions, the last iteration run wins.
            if (run.run_type == Run::RT_Iteration && run.benchmark_name() == kFolderBenchmark) {
                const auto it = run.counters.find("bytes_per_second");
                if (it != run.counters.end()) {
                    folderBytesPerSecond = it->second.value;
                }
            }
        }
        // Passes every run on unchanged, so the console output is the base reporter's.
        ConsoleReporter::ReportRuns(runs);
    }
};

void compareWithPython(const std::string& folder, double oursBytesPerSecond)
{
    // popen runs the command through the shell, with the folder inside single quotes.
    const std::string command =
        std::string(VARNOLET_PYTHON) + " " + VARNOLET_MIME_PYTHON_SCRIPT + " '" + folder + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        std::cerr << "cannot run " << command << "\n";
        return;
    }
    std::string line;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        line += buffer;
    }
    // A nonzero exit status or empty output counts as a failure; whatever output there was is
    // still shown.
    if (::pclose(pipe) != 0 || line.empty()) {
        std::cerr << "mime_python.py failed: " << line << "\n";
        return;
    }
    // strtod reads the leading number of the output, in megabytes per second, and it is scaled to
    // bytes. With no number it gives 0, and the ratio is skipped.
    const double python = std::strtod(line.c_str(), nullptr) * 1e6;
    const double ours = oursBytesPerSecond;
    std::printf("\nFolder %s\n", folder.c_str());
    std::printf("  Varnolet MIME::parse   %10.2f MB/s\n", ours / 1e6);
    std::printf("  Python email           %10.2f MB/s  (%s", python / 1e6,
                line.substr(line.find('(') + 1).c_str());
    if (python > 0) {
        std::printf("  ratio                  %10.1fx\n", ours / python);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const char* env = std::getenv("VARNOLET_BENCH_MAILS");
    // An empty variable counts as unset. A --mails= argument, read below, overrides either.
    std::string folder = env && *env ? env : kDefaultFolder;
    bool python = true;
    std::vector<char*> args;
    // argv[0] is kept in args, as Initialize expects the program name first. Flags not handled
    // here are left for the benchmark library, and any it does not know make main return 1.
    for (int i = 0; i < argc; ++i) {
        constexpr const char* flag = "--mails=";
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
            folder = argv[i] + std::strlen(flag);
        } else if (std::strcmp(argv[i], "--no-python") == 0) {
            python = false;
        } else {
            args.push_back(argv[i]);
        }
    }

    // The lambdas below capture these locals by reference. They live until main returns, which is
    // after RunSpecifiedBenchmarks.
    const std::vector<std::string> mails = readMails(folder);
    const std::string html = largeHtmlMail();
    const std::string base64Mail = largeBase64Mail();
    const std::string anchors = hostileAnchorMail();
    const std::string labels = hostileLabelMail();
    benchmark::RegisterBenchmark(kFolderBenchmark, [&](benchmark::State& s) { parseAll(s, mails); });
    benchmark::RegisterBenchmark("BM_ParseLargeHtml", [&](benchmark::State& s) { parseOne(s, html); });
    benchmark::RegisterBenchmark("BM_ParseLargeBase64",
                                 [&](benchmark::State& s) { parseOne(s, base64Mail); });
    benchmark::RegisterBenchmark("BM_ParseUnclosedAnchors", [&](benchmark::State& s) {
        parseOne(s, anchors);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ParseHostileLabels", [&](benchmark::State& s) {
        parseOne(s, labels);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SignInLink", signInLink);

    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The rate stays 0 when a --benchmark_filter leaves out the folder benchmark, and then no
    // comparison runs.
    if (python && reporter.folderBytesPerSecond > 0) {
        compareWithPython(folder, reporter.folderBytesPerSecond);
    }
    return 0;
}
