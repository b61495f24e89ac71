#include "act/destructive_label.h"

#include <algorithm>
#include <array>

#include "act/label_similarity.h"
#include "base/utf8.h"

namespace voice_act {
namespace {

constexpr std::array<std::string_view, 22> WORDS{
    "delete", "send",      "pay",         "remove",     "discard",   "purchase", "submit",   "buy",
    "erase",  "wipe",      "destroy",     "uninstall",  "format",    "overwrite", "purge",   "deactivate",
    "deauthorize", "disconnect", "terminate", "publish", "transfer", "withdraw",
};

constexpr std::array<std::string_view, 14> PHRASES{
    "submit payment", "buy now",        "cancel subscription", "confirm order", "factory reset",
    "restore defaults", "empty trash",  "clear all data",      "replace all",   "drop table",
    "drop database",  "revoke access",  "close account",       "sign out everywhere",
};

constexpr double DESTRUCTIVE_THRESHOLD = 0.5;

// Whether two folded texts are at least DESTRUCTIVE_THRESHOLD alike. The distance is at least the
// difference in length, so texts of which one is less than half as long as the other can never
// reach 0.5: they are skipped without computing anything, which keeps long labels cheap.
bool alike(std::u32string_view a, std::u32string_view b) {
    const std::size_t shorter = std::min(a.size(), b.size());
    const std::size_t longer = std::max(a.size(), b.size());
    if (shorter * 2 < longer) return false;
    return folded_similarity(a, b) >= DESTRUCTIVE_THRESHOLD;
}

std::u32string ascii_u32(std::string_view s) { return std::u32string(s.begin(), s.end()); }

// The lists as folded texts, made once.
struct FoldedLists {
    std::vector<std::u32string> words;
    std::vector<std::pair<std::u32string, std::size_t>> phrases;  // text and word count
};

const FoldedLists& folded_lists() {
    static const FoldedLists lists = [] {
        FoldedLists l;
        for (auto w : WORDS) l.words.push_back(ascii_u32(w));
        for (auto p : PHRASES) {
            std::size_t k = 1;
            for (char c : p) k += c == ' ';
            l.phrases.emplace_back(ascii_u32(p), k);
        }
        return l;
    }();
    return lists;
}

}  // namespace

std::span<const std::string_view> destructive_words() { return WORDS; }
std::span<const std::string_view> destructive_phrases() { return PHRASES; }

std::vector<std::u32string> label_words(std::string_view label) {
    const std::u32string folded = fold_for_comparison(label);
    std::vector<std::u32string> words;
    std::u32string glued;  // consecutive one-character runs, read as one spelled-out word
    std::size_t i = 0;
    while (i < folded.size()) {
        if (!quillet::utf8::is_alphanumeric(folded[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < folded.size() && quillet::utf8::is_alphanumeric(folded[end])) ++end;
        if (end - i == 1) {
            glued.push_back(folded[i]);
        } else {
            if (!glued.empty()) words.push_back(std::move(glued));
            glued.clear();
            words.emplace_back(folded.substr(i, end - i));
        }
        i = end;
    }
    if (!glued.empty()) words.push_back(std::move(glued));
    return words;
}

bool is_destructive_label(std::string_view label) {
    // Each word is compared as label_similarity would compare it, which folds its inputs: folding
    // the already folded word again matters where lower-casing produced a look-alike (Cyrillic
    // capital U becomes small u, which folds to y). The destructive words are plain lower-case
    // ASCII, which folding leaves alone.
    std::vector<std::u32string> words;
    for (const auto& w : label_words(label)) words.push_back(fold_for_comparison(std::u32string_view(w)));
    const FoldedLists& lists = folded_lists();
    for (const auto& word : words)
        for (const auto& d : lists.words)
            if (alike(word, d)) return true;
    std::u32string run;
    for (const auto& [wanted, k] : lists.phrases) {
        if (k > words.size()) continue;
        for (std::size_t start = 0; start + k <= words.size(); ++start) {
            std::size_t run_length = k - 1;
            for (std::size_t w = start; w < start + k; ++w) run_length += words[w].size();
            if (run_length > 2 * wanted.size() || 2 * run_length < wanted.size()) continue;
            run = words[start];
            for (std::size_t w = start + 1; w < start + k; ++w) {
                run.push_back(U' ');
                run += words[w];
            }
            if (alike(run, wanted)) return true;
        }
    }
    return false;
}

}  // namespace voice_act
