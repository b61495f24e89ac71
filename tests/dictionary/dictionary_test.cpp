/*
 * Exercises the user dictionary from choosing its path, through seeding and reading the file, to
 * parsing lines into terms, rules, warnings and duplicates. The path and default-load tests depend
 * on process-wide environment variables, so they set those before calling in. File tests work
 * inside their own temporary folder, while the parse tests pass text straight in and touch no
 * file. The last test carries a loaded dictionary on into the normalizer to show that its entries
 * take effect.
 */
#include "app/dictionary/dictionary.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/dictionary/starter_text.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using dictionary::Dictionary;
using dictionary::DictionaryError;
using dictionary::DuplicateEntry;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;
using voice_core::BiasTerm;
using voice_core::LiteralRule;

// Drops the weights, so a comparison covers spelling and order alone.
std::vector<std::string> term_texts(const Dictionary& d) {
    std::vector<std::string> out;
    for (const auto& t : d.terms) out.push_back(t.text);
    return out;
}

// Every test pins the variables default_path reads, so the real home folder is never touched.
struct Env {
    // A null dict_path leaves the override unset, and with XDG_CONFIG_HOME unset too the path
    // falls to .config/quillet/dictionary.txt under the given home.
    explicit Env(const fs::path& home, const std::string* dict_path = nullptr)
        : home_("HOME", home.string()),
          xdg_("XDG_CONFIG_HOME", nullptr),
          dict_(dictionary::PATH_ENV, dict_path) {}
    ScopedEnv home_, xdg_, dict_;
};

TEST(DictionaryStarter, IsExactlyTheShippedText) {
    // A byte count, checked again as the file size after seeding, so a change to the starter text
    // has to be matched in both tests.
    EXPECT_EQ(dictionary::STARTER_TEXT.size(), 824u);
    EXPECT_TRUE(dictionary::STARTER_TEXT.starts_with("# quillet-voice user dictionary\n#\n"));
    EXPECT_NE(dictionary::STARTER_TEXT.find("\n#   cursor dot ai => cursor.ai\n"), std::string_view::npos);
    EXPECT_NE(dictionary::STARTER_TEXT.find("# A \"spoken form => written form\" line is a literal substitution: whatever\n"),
              std::string_view::npos);
    EXPECT_TRUE(dictionary::STARTER_TEXT.ends_with("starts.\n\nKubernetes\n\ncursor dot ai => cursor.ai\n"));
    // The cursor rule stands in the text twice, once behind a '#' as an example and once live. One
    // rule and no duplicate shows that the commented copy is skipped.
    const auto d = dictionary::parse(dictionary::STARTER_TEXT);
    EXPECT_EQ(d.terms, (std::vector<BiasTerm>{{"Kubernetes", 1.0f}}));
    // Stops the test here if the count is wrong, because the next line indexes the first rule.
    ASSERT_EQ(d.rules.size(), 1u);
    EXPECT_EQ(d.rules[0], voice_core::default_literal_rules().at(0));
    EXPECT_TRUE(d.warnings.empty());
    EXPECT_TRUE(d.duplicates.empty());
}

// Order of choice: a non-empty override, then an absolute XDG folder, then .config under the home,
// and otherwise no path.
TEST(DictionaryPath, OverrideThenConfigFolderThenNothing) {
    TempDir dir;
    const std::string home = (dir / "home").string();
    const std::string custom = (dir / "mine.txt").string();
    // Set but empty, which is a different case from unset. The table stores pointers to these
    // strings, with null for unset, so they must be named locals that live as long as the table.
    const std::string empty;
    const std::string xdg = (dir / "xdg").string();
    const std::string relative = "relative/xdg";
    struct Case {
        const char* name;
        const std::string* home;
        const std::string* xdg;
        const std::string* dict;
        std::optional<fs::path> want;
    };
    const Case cases[] = {
        {"override wins", &home, &xdg, &custom, fs::path(custom)},
        {"empty override is ignored", &home, nullptr, &empty, fs::path(home) / ".config/quillet/dictionary.txt"},
        {"XDG config folder", &home, &xdg, nullptr, fs::path(xdg) / "quillet/dictionary.txt"},
        {"absolute XDG folder without a home", nullptr, &xdg, nullptr, fs::path(xdg) / "quillet/dictionary.txt"},
        {"no home and no usable XDG folder", nullptr, &relative, nullptr, std::nullopt},
        {"nothing at all", nullptr, nullptr, nullptr, std::nullopt},
    };
    // Created before the loop so that rows with a home can set HOME on top of it.
    testing_support::ScopedNoHome no_account_home;  // "no home" below: HOME unset and no passwd entry
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, and all three must be in place before default_path reads them.
        ScopedEnv h("HOME", c.home), x("XDG_CONFIG_HOME", c.xdg), d(dictionary::PATH_ENV, c.dict);
        EXPECT_EQ(dictionary::default_path(), c.want);
    }
}

TEST(DictionaryLoad, MissingFileIsSeededAndParsed) {
    TempDir dir;
    // This home folder does not exist yet, so the load has to create it and the config folders
    // below it before it can write the file.
    Env env(dir / "home");
    auto d = dictionary::load_or_seed_default();
    ASSERT_TRUE(d.has_value()) << d.error().display();
    const auto path = dir / "home/.config/quillet/dictionary.txt";
    EXPECT_EQ(read_file(path), dictionary::STARTER_TEXT);
    EXPECT_EQ(fs::file_size(path), 824u);
    // True even though the file was seeded a moment ago, whereas parse on its own leaves the flag
    // false.
    EXPECT_TRUE(d->file_read);
    EXPECT_EQ(term_texts(*d), std::vector<std::string>{"Kubernetes"});
    EXPECT_EQ(d->rules, (std::vector<LiteralRule>{{{"cursor", "dot", "ai"}, "cursor.ai"}}));
    EXPECT_TRUE(d->warnings.empty());

    // A second load reads the user's edits and never rewrites them.
    write_file(path, "Quillet\n");
    auto again = dictionary::load_or_seed_default();
    ASSERT_TRUE(again.has_value());
    // The starter entries are not merged back in: a user who removes Kubernetes stays without it.
    EXPECT_EQ(term_texts(*again), std::vector<std::string>{"Quillet"});
    EXPECT_EQ(read_file(path), "Quillet\n");
}

TEST(DictionaryLoad, OverridePathIsSeededWithItsFolders) {
    TempDir dir;
    // Neither a nor b exists beforehand, so seeding must create both levels.
    const std::string custom = (dir / "a/b/words.txt").string();
    Env env(dir / "home", &custom);
    auto d = dictionary::load_or_seed_default();
    ASSERT_TRUE(d.has_value()) << d.error().display();
    EXPECT_EQ(read_file(custom), dictionary::STARTER_TEXT);
    // With an override in force, not even the default home folder is created.
    EXPECT_FALSE(fs::exists(dir / "home"));
}

TEST(DictionaryLoad, Failures) {
    TempDir dir;
    // In UTF-8 the byte E9 opens a three-byte sequence, so the line feed right after it makes the
    // text invalid.
    write_file(dir / "latin1.txt", "Caf\xe9\n");
    fs::create_directory(dir / "folder");
    write_file(dir / "blocker", "a file where a folder should be");
    struct Case {
        const char* name;
        fs::path path;
        std::string want;
    };
    const Case cases[] = {
        {"not UTF-8", dir / "latin1.txt", "dictionary I/O error: stream did not contain valid UTF-8"},
        {"a folder", dir / "folder", "dictionary I/O error: Is a directory"},
        {"parent is a file", dir / "blocker/dictionary.txt", "dictionary I/O error: Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path is passed in directly, so the environment plays no part in these rows.
        auto d = dictionary::load_or_seed(c.path);
        ASSERT_FALSE(d.has_value());
        EXPECT_EQ(d.error().kind, DictionaryError::Kind::Io);
        // Only the start of the message is compared, which leaves whatever follows the reason free
        // to vary.
        EXPECT_EQ(d.error().display().substr(0, c.want.size()), c.want);
    }
    EXPECT_EQ(read_file(dir / "latin1.txt"), "Caf\xe9\n");  // never rewritten
}

TEST(DictionaryLoad, NoPathGivesNoDataDir) {
    // Takes away the home, and the next line the other two sources, so that no candidate path is
    // left.
    testing_support::ScopedNoHome h;
    ScopedEnv x("XDG_CONFIG_HOME", nullptr), d(dictionary::PATH_ENV, nullptr);
    auto got = dictionary::load_or_seed_default();
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), DictionaryError::no_data_dir());
    // Compared in full, since the message tells the user which variable to set.
    EXPECT_EQ(got.error().display(),
              "could not resolve a platform data directory for the user dictionary; set "
              "QUILLET_VOICE_DICTIONARY_PATH or pass an explicit path");
}

TEST(DictionaryParse, LinesAndKinds) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> terms;
        std::vector<LiteralRule> rules;
    };
    // White space is trimmed at both ends before a line is judged, so an indented '#' still opens
    // a comment, while the one in "C#" is plain text. Trimming covers Unicode spaces as well:
    // U+00A0 before Zig and U+3000 after it both go. Spaces inside a pattern merely separate its
    // words, but inside a written form they are kept.
    const Case cases[] = {
        {"only comments and blanks", "# a\n\n   \n#b => c\n\t# x\n", {}, {}},
        {"indented hash is a comment, inner hash is a rule", "  # note\nC# => C sharp\n", {}, {{{"C#"}, "C sharp"}}},
        {"terms are trimmed and keep inner spaces", "  Visual Studio Code \t\n\u00a0Zig\u3000\n",
         {"Visual Studio Code", "Zig"}, {}},
        {"whitespace runs split the pattern once", "dot   com => .com\n", {}, {{{"dot", "com"}, ".com"}}},
        {"written form keeps inner spaces", "tee eff => Terraform  Cloud \n", {}, {{{"tee", "eff"}, "Terraform  Cloud"}}},
        {"term and rule with the same words both count", "cursor dot ai\ncursor dot ai => cursor.ai\n",
         {"cursor dot ai"}, {{{"cursor", "dot", "ai"}, "cursor.ai"}}},
        {"no final line feed", "Kubernetes", {"Kubernetes"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = dictionary::parse(c.text);
        EXPECT_EQ(term_texts(d), c.terms);
        EXPECT_EQ(d.rules, c.rules);
        EXPECT_TRUE(d.warnings.empty());
        // Holds for the row with the same words as term and rule too, so the two kinds are not
        // checked against each other for repeats.
        EXPECT_TRUE(d.duplicates.empty());
        EXPECT_FALSE(d.file_read);
    }
}

TEST(DictionaryParse, WindowsLineEndingsParseTheSame) {
    // Holds a comment, a term, a blank line, a rule, a faulty rule and a repeated term, so each
    // kind of result is compared. A carriage return left in place would turn the blank line into a
    // term and end the rule's written form.
    const std::string unix_text = "# c\nKubernetes\n\na => b\n=> x\nkubernetes\n";
    std::string dos_text;
    for (char ch : unix_text) dos_text += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    const auto a = dictionary::parse(unix_text);
    const auto b = dictionary::parse(dos_text);
    EXPECT_EQ(a.terms, b.terms);
    EXPECT_EQ(a.rules, b.rules);
    EXPECT_EQ(a.warnings, b.warnings);
    EXPECT_EQ(a.duplicates, b.duplicates);
    EXPECT_EQ(b.warnings, (std::vector<DuplicateEntry>{{"empty spoken form before '=>'", 5}}));
}

TEST(DictionaryParse, WarningsAndDuplicates) {
    struct Case {
        const char* name;
        std::string text;
        // Both lists hold a text with its line number, but a warning carries a message and a
        // duplicate carries the repeated entry.
        std::vector<DuplicateEntry> warnings;
        std::vector<DuplicateEntry> duplicates;
        std::size_t terms;
        std::size_t rules;
    };
    const Case cases[] = {
        {"empty spoken form", "=> x\n", {{"empty spoken form before '=>'", 1}}, {}, 0, 0},
        {"empty written form", "x =>\n", {{"empty written form after '=>'", 1}}, {}, 0, 0},
        {"both empty reports the spoken side", "=>\n", {{"empty spoken form before '=>'", 1}}, {}, 0, 0},
        {"second arrow",
         "a => b => c\n",
         {{"written form contains a second '=>' -- only one mapping per line is supported (got \"a => b => c\")", 1}},
         {},
         0,
         0},
        {"second arrow quotes escapes",
         "say \"hi\"\t\\ => x => y\n",
         {{"written form contains a second '=>' -- only one mapping per line is supported (got "
           "\"say \\\"hi\\\"\\t\\\\ => x => y\")",
           1}},
         {},
         0,
         0},
        {"conflicting mapping keeps the first",
         "# c\na => b\n\n\nA => c\n",
         {{"'A' was already mapped to 'b' on line 2; ignoring the conflicting mapping to 'c' here (ambiguous -- "
           "keeping the first)",
           5}},
         {},
         0,
         1},
        {"written forms compare byte for byte", "a => b\na => B\n",
         {{"'a' was already mapped to 'b' on line 1; ignoring the conflicting mapping to 'B' here (ambiguous -- "
           "keeping the first)",
           2}},
         {},
         0,
         1},
        {"repeated rule is a silent duplicate", "Cursor Dot AI => cursor.ai\ncursor dot ai =>   cursor.ai\n", {},
         {{"cursor dot ai => cursor.ai", 2}}, 0, 1},
        {"term repeated in another case", "x\ny\nKubernetes\nz\nw\nv\nu\nt\nkubernetes\n", {}, {{"kubernetes", 9}}, 8,
         0},
        {"full Unicode lower-casing", "ÉCOLE\nécole\n", {}, {{"école", 2}}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = dictionary::parse(c.text);
        EXPECT_EQ(d.warnings, c.warnings);
        EXPECT_EQ(d.duplicates, c.duplicates);
        EXPECT_EQ(d.terms.size(), c.terms);
        EXPECT_EQ(d.rules.size(), c.rules);
    }
}

TEST(DictionaryParse, FirstSpellingOfATermIsKept) {
    const auto d = dictionary::parse("a\nb\nKubernetes\n\n\n\n\n\nkubernetes\n");
    EXPECT_EQ(term_texts(d), (std::vector<std::string>{"a", "b", "Kubernetes"}));
    EXPECT_EQ(d.terms[2].weight, 1.0f);
    EXPECT_EQ(d.duplicates, (std::vector<DuplicateEntry>{{"kubernetes", 9}}));
    EXPECT_EQ(d.duplicates[0].display(), "line 9: kubernetes");
}

}  // namespace

namespace {

TEST(DictionaryLoad, AByteOrderMarkIsNotPartOfTheFirstLine) {
    // Editors on other systems start files with U+FEFF; it must never reach the user's text.
    TempDir dir;
    // Both orders are needed: the mark precedes a term in one and a rule in the other. If it
    // stuck, the term would be misspelt or the pattern word would no longer equal "teh".
    for (const char* first : {"Kubernetes\nteh => the\n", "teh => the\nKubernetes\n"}) {
        SCOPED_TRACE(first);
        write_file(dir / "dictionary.txt", std::string("\xEF\xBB\xBF") + first);
        auto d = dictionary::load_or_seed(dir / "dictionary.txt");
        ASSERT_TRUE(d.has_value()) << d.error().display();
        EXPECT_EQ(term_texts(*d), std::vector<std::string>{"Kubernetes"});
        EXPECT_EQ(d->rules, (std::vector<LiteralRule>{{{"teh"}, "the"}}));

        voice_core::BiasContext context;
        context.terms = d->terms;
        const std::vector<voice_core::WordConfidence> heard = {
            {"Hello", 0.9f}, {"cubernetes", 0.42f}, {"is", 0.9f}, {"teh", 0.9f}, {"best", 0.9f}};
        // Uses both entries at once: "cubernetes", heard with 0.42 against 0.9 for the others,
        // becomes the term Kubernetes, and "teh" becomes "the" through the rule.
        auto out = voice_core::normalize(heard, context, d->rules, voice_core::BiasConfig{});
        EXPECT_EQ(out.text, "Hello Kubernetes is the best");
    }
}

}  // namespace
