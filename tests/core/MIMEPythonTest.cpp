// Differential test of the mail parser against Python's email package (policy.default), over the
// sample mails of CPython's own email tests and a few mails of our own with charsets and encodings.
// mime_reference.py prints what Python reads; this test parses the same files and compares.

#include <VarnoletCore/MIME.h>

#include "MIMEInternal.h"
#include "Unicode.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using VarnoletCore::MailMessage;
namespace MIME = VarnoletCore::MIME;

namespace {

// Where the two readers disagree on purpose. Each row is one file and field; a row whose difference
// disappears fails the test too, so the list stays true.
struct KnownDifference {
    const char* file;
    const char* field;
    const char* reason;
};

constexpr const char* kComment =
    "a comment after a bare address is not interpreted: the trimmed value is the address";
constexpr const char* kRawUtf8 =
    "a raw UTF-8 header is read as UTF-8; Python's address parser cannot decode it";

constexpr KnownDifference kKnownDifferences[] = {
    {"msg_01.txt", "fromAddress", kComment},
    {"msg_03.txt", "fromAddress", kComment},
    {"msg_04.txt", "fromAddress", kComment},
    {"msg_06.txt", "fromAddress", kComment},
    {"msg_14.txt", "fromAddress", kComment},
    {"msg_20.txt", "fromAddress", kComment},
    {"msg_27.txt", "fromAddress", kComment},
    {"msg_29.txt", "fromAddress", kComment},
    {"msg_44.txt", "fromAddress", kComment},
    {"msg_43.txt", "fromAddress",
     "the address is what stands between the brackets: \"<>\" is the empty address"},
    {"msg_27.txt", "subject",
     "a folded header is joined with exactly one space; Python keeps the tab of the fold"},
    {"msg_14.txt", "text",
     "\"Content-Type: text\" without a subtype is not text/plain, so the mail has no text"},
    {"msg_19.txt", "text",
     "the header block runs to the first blank line, so the leading lines without a colon are dropped "
     "headers"},
    {"msg_33.txt", "text", "RFC 2231 parameters (boundary*=) are not read: the multipart has no boundary"},
    {"msg_35.txt", "text",
     "without a blank line the whole message is its header block and the body is empty"},
    {"msg_latin2_base64.eml", "fromName", kRawUtf8},
    {"msg_utf8_raw_headers.eml", "fromName", kRawUtf8},
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One JSON object per file, from the reference script run with Debian's Python (the system one: its
// email package is the version the sample mails ship with).
std::map<std::string, nlohmann::json> pythonReadings(const std::vector<std::string>& folders)
{
    std::string command = std::string(VARNOLET_PYTHON) + " " + VARNOLET_MIME_REFERENCE;
    for (const std::string& folder : folders) {
        command += " '" + folder + "'";
    }
    std::map<std::string, nlohmann::json> readings;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return readings;
    }
    std::string output;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    EXPECT_EQ(::pclose(pipe), 0) << command;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json entry = nlohmann::json::parse(line);
        readings[entry.at("file").get<std::string>()] = entry;
    }
    return readings;
}

// Our split turns CR LF into LF; Python keeps the line ends of the file. That is no disagreement
// about the text. Everything else counts, a last line break too: for both readers the line break
// before a delimiter belongs to the delimiter.
std::string comparable(std::string text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool blank(const std::string& text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::vector<fs::path> mailsIn(const std::string& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename().string().rfind("msg_", 0) == 0) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(MIMEAgainstPython, AgreesOnSubjectSenderAndPlainText)
{
    const std::vector<std::string> folders = {VARNOLET_EMAIL_SAMPLES, VARNOLET_MIME_FIXTURES};
    const auto readings = pythonReadings(folders);

    std::set<std::pair<std::string, std::string>> seen;
    size_t files = 0;
    for (const std::string& folder : folders) {
        for (const fs::path& path : mailsIn(folder)) {
            const std::string file = path.filename().string();
            const auto reading = readings.find(file);
            ASSERT_NE(reading, readings.end()) << file << " has no reading from Python";
            ++files;
            const MailMessage ours = MIME::parse(readFile(path));
            const nlohmann::json& python = reading->second;

            std::vector<std::tuple<std::string, std::string, std::string>> fields = {
                {"subject", ours.subject, python.at("subject").get<std::string>()},
                {"fromName", ours.fromName, python.at("fromName").get<std::string>()},
                {"fromAddress", ours.fromAddress, python.at("fromAddress").get<std::string>()},
            };
            // The text is compared where both read a plain part; an HTML-only mail has no Python
            // counterpart of our HTML-to-text.
            if (!python.at("plain").is_null() && !blank(python.at("plain").get<std::string>())) {
                fields.emplace_back("text", comparable(ours.text),
                                    comparable(python.at("plain").get<std::string>()));
            }
            for (const auto& [field, mine, theirs] : fields) {
                if (mine == theirs) {
                    continue;
                }
                const auto known = std::find_if(
                    std::begin(kKnownDifferences), std::end(kKnownDifferences),
                    [&](const KnownDifference& d) { return file == d.file && field == d.field; });
                if (known != std::end(kKnownDifferences)) {
                    seen.emplace(file, field);
                    continue;
                }
                ADD_FAILURE() << file << " " << field << "\n  ours:   " << nlohmann::json(mine).dump()
                              << "\n  python: " << nlohmann::json(theirs).dump();
            }
        }
    }
    EXPECT_GT(files, 40u) << "the sample mails are missing (libpython3.11-testsuite)";
    for (const KnownDifference& d : kKnownDifferences) {
        EXPECT_TRUE(seen.count({d.file, d.field}))
            << d.file << " " << d.field << " agrees now: remove it from the known differences";
    }
}

// Every file of the sample folder, mails and the images and sounds beside them, parses to valid UTF-8.
TEST(MIMEAgainstPython, EveryFileOfTheCorpusParses)
{
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(VARNOLET_EMAIL_SAMPLES)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        ++files;
        const std::string name = entry.path().filename().string();
        const MailMessage message = MIME::parse(readFile(entry.path()));
        for (const std::string* field :
             {&message.fromName, &message.fromAddress, &message.subject, &message.text}) {
            EXPECT_TRUE(VarnoletCore::detail::isValidUtf8(*field)) << name;
        }
        for (const auto& link : message.links) {
            EXPECT_TRUE(VarnoletCore::detail::isValidUtf8(link.url) &&
                        VarnoletCore::detail::isValidUtf8(link.label))
                << name;
        }
    }
    EXPECT_GT(files, 60u);
}

} // namespace
