/*
 * Checks the text printed when dictation starts: notes on what the platform lacks, and the outcome
 * of loading the user dictionary. The dictionary tests share a fixture that points an environment
 * variable at a temporary file, writes that file and captures both output streams. Normal results
 * are expected on the first stream, warnings and failures on the second.
 */
#include "app/dictate/startup_reports.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/temp_dir.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

TEST(StartupReports, PlatformGaps) {
    std::ostringstream out;
    dictate::print_platform_gaps(compat::PlatformCaps::linux_x11(), out);
    EXPECT_EQ(out.str(), "");

    // The stream is reused without clearing: the call above wrote nothing, so the comparison below
    // still sees only this call's text.
    compat::PlatformCaps caps = compat::PlatformCaps::linux_x11();
    caps.status_item = false;
    caps.listening_indicator = false;
    dictate::print_platform_gaps(caps, out);
    EXPECT_EQ(out.str(),
              "note: no listening indicator on this platform -- watch the terminal instead\n"
              "note: no menu-bar status item on this platform -- watch the terminal instead\n\n");
}

class DictionaryReporting : public ::testing::Test {
protected:
    std::string load(const std::string& contents) {
        testing_support::write_file(path_, contents);
        out_.str("");
        err_.str("");
        dict_ = dictate::load_dictionary_reporting(out_, err_);
        return out_.str();
    }
    TempDir dir_;
    std::filesystem::path path_ = dir_ / "dictionary.txt";
    // Members initialise in declaration order, so dir_ must precede path_ and path_ must precede
    // env_.
    ScopedEnv env_{"QUILLET_VOICE_DICTIONARY_PATH", path_.string()};
    std::ostringstream out_, err_;
    dictionary::Dictionary dict_;
};

TEST_F(DictionaryReporting, BadLinesAreWarnedAndTheRestLoaded) {
    const std::string out = load("Kubernetes\n => nothing\nfoo => \nteh => the\nteh => then\nQuillet\n");
    EXPECT_EQ(err_.str(),
              "dictionary warning: line 2: empty spoken form before '=>'\n"
              "dictionary warning: line 3: empty written form after '=>'\n"
              "dictionary warning: line 5: 'teh' was already mapped to 'the' on line 4; ignoring the conflicting "
              "mapping to 'then' here (ambiguous -- keeping the first)\n");
    EXPECT_EQ(out, "dictionary: 2 term(s), 1 literal rule(s) loaded from " + path_.string() + "\n");
    EXPECT_EQ(dict_.terms.size(), 2u);
}

TEST_F(DictionaryReporting, EmptyDictionary) {
    EXPECT_EQ(load("# only a comment\n"),
              "dictionary: " + path_.string() + " has no entries yet -- edit it to add proper nouns or jargon\n");
    EXPECT_EQ(err_.str(), "");
}

TEST_F(DictionaryReporting, UnreadableDictionaryIsReplacedByAnEmptyOne) {
    // A directory stands where the dictionary file is expected, so the path exists but can't be
    // read as text.
    std::filesystem::create_directories(dir_ / "dir.txt");
    ScopedEnv env("QUILLET_VOICE_DICTIONARY_PATH", (dir_ / "dir.txt").string());
    const auto dict = dictate::load_dictionary_reporting(out_, err_);
    EXPECT_TRUE(dict.terms.empty());
    EXPECT_EQ(out_.str(), "");
    // rfind with position 0 matches only at the start; the reason in the middle of the message is
    // left unchecked.
    EXPECT_EQ(err_.str().rfind("[user dictionary unavailable: ", 0), 0u) << err_.str();
    EXPECT_NE(err_.str().find(" -- continuing without it]\n"), std::string::npos) << err_.str();
}

}  // namespace
