/*
 * Checks how an application identifier is turned into an AppKind. classify_bundle_id() looks
 * through the macOS records and a prefix rule for JetBrains; classify_wm_class() looks through the
 * Linux records and falls back to the macOS rules. An identifier that nothing matches gives
 * AppKind::Other. The tests walk both record tables to check them against the functions, then try
 * single identifiers at the edges of the matching.
 */
#include "context/app_classification.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace voice_context {
namespace {

TEST(ClassifyBundleId, EveryMacosRecordMapsToItsKind) {
    const auto records = macos_app_records();
    // A fixed count means that adding or removing a record needs a change here as well;
    // NotesArePreservedExactly relies on it when it reads index 36 as the last one.
    ASSERT_EQ(records.size(), 37u);
    for (const auto& r : records) {
        SCOPED_TRACE(std::string(r.id));
        // These records are whole identifiers. The com.jetbrains. prefix is therefore matched
        // apart from them.
        EXPECT_TRUE(r.exact);
        EXPECT_FALSE(r.note.empty());
        EXPECT_EQ(classify_bundle_id(r.id), r.kind);
    }
}

TEST(ClassifyBundleId, Cases) {
    struct Case { const char* name; std::string id; AppKind want; };
    // Matching ignores the case of ASCII letters and needs the whole identifier: com.apple.Termina
    // and com.apple.Terminal2 are both Other. The JetBrains rule is the exception, a prefix
    // including its last dot, so com.jetbrains. alone matches and com.jetbrainsX does not.
    const Case cases[] = {
        {"Terminal in capitals (case is ignored)", "COM.APPLE.TERMINAL", AppKind::Terminal},
        {"mixed case", "Com.Google.Chrome", AppKind::Browser},
        {"first and last records", "com.apple.Notes", AppKind::Document},
        {"AI app", "com.openai.chat", AppKind::Ai},
        {"Cursor's packaged id", "com.todesktop.230313mzl4w4u92", AppKind::Code},
        {"any JetBrains IDE", "com.jetbrains.intellij", AppKind::Code},
        {"JetBrains prefix in capitals", "COM.JETBRAINS.pycharm", AppKind::Code},
        {"bare JetBrains prefix still matches", "com.jetbrains.", AppKind::Code},
        {"JetBrains without the dot", "com.jetbrainsX", AppKind::Other},
        {"Finder", "com.apple.finder", AppKind::Other},
        {"empty", "", AppKind::Other},
        {"a prefix of a record is not the record", "com.apple.Termina", AppKind::Other},
        {"a record plus more is not the record", "com.apple.Terminal2", AppKind::Other},
        {"non-ASCII letters are not folded", "com.apple.terminaL\xC3\xA9", AppKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classify_bundle_id(c.id), c.want);
    }
}

TEST(ClassifyBundleId, NotesArePreservedExactly) {
    const auto records = macos_app_records();
    EXPECT_EQ(records[0].id, "com.apple.Terminal");
    EXPECT_EQ(records[0].note, "Apple Terminal.app, built-in");
    EXPECT_EQ(records[1].note, "iTerm2 — live-verified this session");
    EXPECT_EQ(records[36].id, "com.apple.Notes");
}

TEST(ClassifyWmClass, LinuxTableIsLargeAndUnique) {
    const auto records = linux_app_records();
    EXPECT_GE(records.size(), 25u);
    // Holds lower-cased ids, so two records differing in case alone count as duplicates.
    std::set<std::string> seen;
    for (const auto& r : records) {
        std::string lower;
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF, which a plain char can hold.
        for (char ch : r.id) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(seen.insert(lower).second) << "duplicate record " << r.id;
        EXPECT_FALSE(r.note.empty());
        // A record that is not exact is a prefix, and a bare prefix such as "jetbrains-" is Other
        // in the cases below, so its id cannot be fed back in.
        if (r.exact) {
            EXPECT_EQ(classify_wm_class(r.id), r.kind) << r.id;
        }
    }
}

TEST(ClassifyWmClass, Cases) {
    struct Case { const char* name; std::string wm_class; AppKind want; };
    // An application can appear under its window class or its application id, as GNOME Terminal
    // does. org.mozilla.firefox and com.jetbrains.goland are found through the macOS fallback. The
    // two JetBrains prefixes differ: "jetbrains-" needs something after it, "com.jetbrains." does
    // not.
    const Case cases[] = {
        {"GNOME Terminal's class", "Gnome-terminal", AppKind::Terminal},
        {"GNOME Terminal's application id", "org.gnome.Terminal", AppKind::Terminal},
        {"Konsole", "konsole", AppKind::Terminal},
        {"kitty", "kitty", AppKind::Terminal},
        {"Alacritty", "Alacritty", AppKind::Terminal},
        {"xterm's class", "XTerm", AppKind::Terminal},
        {"urxvt", "URxvt", AppKind::Terminal},
        {"tilix", "Tilix", AppKind::Terminal},
        {"terminator", "Terminator", AppKind::Terminal},
        {"xfce4-terminal", "Xfce4-terminal", AppKind::Terminal},
        {"wezterm", "org.wezfurlong.wezterm", AppKind::Terminal},
        {"VS Code", "Code", AppKind::Code},
        {"Code - OSS", "code-oss", AppKind::Code},
        {"VSCodium", "VSCodium", AppKind::Code},
        {"IntelliJ IDEA", "jetbrains-idea", AppKind::Code},
        {"PyCharm", "jetbrains-pycharm-ce", AppKind::Code},
        {"a bare prefix is no application", "jetbrains-", AppKind::Other},
        {"Sublime Text", "Sublime_text", AppKind::Code},
        {"gedit", "Gedit", AppKind::Code},
        {"Kate", "kate", AppKind::Code},
        {"Emacs", "Emacs", AppKind::Code},
        {"Firefox", "firefox", AppKind::Browser},
        {"Chromium", "Chromium", AppKind::Browser},
        {"Chrome", "Google-chrome", AppKind::Browser},
        {"Brave", "Brave-browser", AppKind::Browser},
        {"Slack", "Slack", AppKind::Chat},
        {"Discord", "discord", AppKind::Chat},
        {"Signal", "Signal", AppKind::Chat},
        {"Telegram", "TelegramDesktop", AppKind::Chat},
        {"Element", "Element", AppKind::Chat},
        {"LibreOffice Writer", "libreoffice-writer", AppKind::Document},
        {"LibreOffice Calc", "libreoffice-calc", AppKind::Document},
        {"Obsidian", "obsidian", AppKind::Document},
        {"falls back to the macOS identifiers", "org.mozilla.firefox", AppKind::Browser},
        {"and to the JetBrains rule", "com.jetbrains.goland", AppKind::Code},
        {"unknown class", "quillet-test-window", AppKind::Other},
        {"file manager", "Nautilus", AppKind::Other},
        {"empty", "", AppKind::Other},
        {"near miss", "kitty2", AppKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classify_wm_class(c.wm_class), c.want);
    }
}

}  // namespace
}  // namespace voice_context
