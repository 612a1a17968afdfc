#pragma once

// Long message texts for the extractor's tests and its benchmark: ordinary texts of any length that
// speak of codes only where a caller puts a code, and hostile texts that push a pattern into
// super-linear work or pile up candidates. Each text is exactly the size asked for, so that costs per
// byte compare.

#include <cstddef>
#include <cstdint>
#include <string>

namespace LongTexts {

// The fetch limit of a mail body, and the most of any text that reaches the extractor.
inline constexpr size_t kFetchLimit = 262144;

namespace detail {

// The same words in the same order on every run.
class Words {
public:
    explicit Words(uint32_t seed) : m_state(seed) {}

    size_t next(size_t count)
    {
        m_state = m_state * 1664525u + 1013904223u;
        return (m_state >> 8) % count;
    }

private:
    uint32_t m_state;
};

// `filler(words, out)` appends a piece until the text reaches `size - tail.size()`; the text is then
// cut there, after its last space or line break (the rest padded with spaces, so that no word is cut
// and the tail is a word of its own) or, in a text without either, between two characters, and ends
// in `tail`.
template <typename Filler> std::string sized(size_t size, const std::string& tail, Filler&& filler)
{
    const size_t body = size > tail.size() ? size - tail.size() : 0;
    std::string out;
    out.reserve(size + 256);
    Words words(20261215u);
    while (out.size() < body) {
        filler(words, out);
    }
    if (out.size() > body) {
        size_t keep = out.find_last_of(" \n", body - 1);
        if (keep == std::string::npos) {
            // A text without spaces is cut between two characters.
            for (keep = body; keep > 0 && (static_cast<unsigned char>(out[keep]) & 0xC0) == 0x80;) {
                --keep;
            }
        } else {
            ++keep;
        }
        out.resize(keep);
        out.resize(body, ' ');
    }
    return out + tail;
}

} // namespace detail

// Ordinary prose in paragraphs: sentences of everyday words, a few small numbers, no code keyword.
inline std::string prose(size_t size, const std::string& tail = {})
{
    static const char* const words[] = {
        "the",      "garden", "river",     "morning", "walked",  "quietly",  "across", "bridge",  "while",
        "children", "played", "near",      "old",     "house",   "under",    "bright", "summer",  "sky",
        "and",      "their",  "mother",    "called",  "them",    "home",     "for",    "dinner",  "after",
        "long",     "day",    "market",    "town",    "friends", "talked",   "about",  "weather", "books",
        "music",    "travel", "plans",     "weekend", "letters", "arrived",  "from",   "abroad",  "with",
        "photos",   "of",     "mountains", "lakes",   "small",   "villages", "where",  "bakers",  "sold",
        "fresh",    "bread",  "every",     "evening", "people",  "gathered", "square", "to",      "listen",
        "a",        "band",   "playing",   "songs",   "that",    "everyone", "knew",   "by",      "heart",
    };
    constexpr size_t count = sizeof words / sizeof *words;
    size_t sentence = 0;
    return detail::sized(size, tail, [&](detail::Words& pick, std::string& out) {
        const size_t length = 8 + pick.next(12);
        for (size_t i = 0; i < length; ++i) {
            std::string word = words[pick.next(count)];
            if (i == 0) {
                word[0] = static_cast<char>(word[0] - 'a' + 'A');
            }
            out += word;
            if (i == 3 && pick.next(5) == 0) {
                out += " " + std::to_string(2 + pick.next(40));
            }
            out += i + 1 == length ? ". " : (pick.next(9) == 0 ? ", " : " ");
        }
        if (++sentence % 5 == 0) {
            out += "\n\n";
        }
    });
}

// Ordinary Chinese prose in one paragraph: no spaces and no line breaks, so that every sentence is one
// long word to the patterns and the whole text one line.
inline std::string chineseProse(size_t size, const std::string& tail = {})
{
    static const char* const sentences[] = {
        "今天天气很好，我们去公园散步。", "孩子们在河边玩了一个下午。",   "晚上大家一起吃饭，聊了很多事情。",
        "市场上有新鲜的水果和蔬菜。",     "她给远方的朋友写了一封长信。", "周末我们打算去山里看看湖。",
    };
    return detail::sized(size, tail,
                         [&](detail::Words& pick, std::string& out) { out += sentences[pick.next(6)]; });
}

// The plain text of an HTML newsletter as the mail parser leaves it: short lines, headings in
// capitals, prices and percentages, links, image texts and a long footer, no code keyword.
inline std::string newsletter(size_t size, const std::string& tail = {})
{
    static const char* const items[] = {"Garden chair", "Linen shirt", "Travel mug",
                                        "Desk lamp",    "Wool scarf",  "Rain jacket"};
    size_t issue = 0;
    return detail::sized(size, tail, [&](detail::Words& pick, std::string& out) {
        ++issue;
        const std::string n = std::to_string(issue);
        out += "View this email in your browser ( https://news.shop.example/view/" + n + "?u=8842 )\n\n";
        out += "[image: Shop]\n\nSPRING COLLECTION\n\nNew arrivals for the season\n\n";
        for (int i = 0; i < 4; ++i) {
            const char* item = items[pick.next(6)];
            out += std::string(item) + "\n$" + std::to_string(10 + pick.next(90)) + ".99 \xE2\x80\x94 now " +
                   std::to_string(10 + pick.next(40)) + "% off\nShop now ( https://news.shop.example/c/" + n +
                   "/" + std::to_string(i) + " )\n\n";
        }
        out += "Stories from our customers in 24 countries, tips for the weekend and the events of the "
               "month in our stores.\nRead more \xE2\x86\x92 https://news.shop.example/blog\n\n";
        out += "\xC2\xA0\n\xC2\xA9 2026 Shop Ltd., 1 Market Street, Springfield\nYou receive this newsletter "
               "because you subscribed on our website.\nUnsubscribe ( https://news.shop.example/u/" +
               n + " ) | Preferences | Privacy\n\n";
    });
}

// A keyword (or a line) written over and over, whole each time, padded with spaces to the size.
inline std::string keywordRepeated(size_t size, const std::string& word, const std::string& tail = {})
{
    const size_t body = size > tail.size() ? size - tail.size() : 0;
    std::string out;
    out.reserve(size);
    while (out.size() + word.size() <= body) {
        out += word;
    }
    out.resize(body, ' ');
    return out + tail;
}

// `piece` repeated to exactly `size` bytes after `head`.
inline std::string repeated(size_t size, const std::string& head, const std::string& piece)
{
    return detail::sized(size, {}, [&, first = true](detail::Words&, std::string& out) mutable {
        out += first ? head : piece;
        first = false;
    });
}

} // namespace LongTexts
