/*
 * Exercises loading and saving of the settings file against real files in a temporary home.
 * Loading starts from the defaults, applies each valid line and collects an error for each bad
 * one; text that is not UTF-8 fails the whole load. Saving goes the other way: it takes the text
 * already present, rewrites the lines it knows where they stand, keeps the rest and appends the
 * missing keys. Both find the file through the same environment variables, which the fixture sets
 * before each test. The later tests cover what a rewrite must leave alone when the disk fills up
 * or the file is a symbolic link.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "app/settings/settings.h"
#include "support/temp_dir.h"

using settings::InsertionMode;
using settings::Settings;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Expected at the top when the present text is empty, blank or not UTF-8. A file holding even one
// comment keeps its own top and gets no header.
const std::string HEADER =
    "# quillet-voice settings -- edit directly or use the Settings window.\n"
    "# Changes here take effect the next time `dictate` starts.\n"
    "\n";

// The order is the one in which missing keys are appended. The hold key's source is absent because
// a default record does not add that line to a file that lacks it.
const std::string DEFAULT_LINES =
    "hold_key = left-option\n"
    "mode = ptt\n"
    "model = base.en\n"
    "insertion = paste\n"
    "hud_enabled = true\n"
    "sound_enabled = true\n"
    "update_check_enabled = true\ntranscribe_while_speaking = false\n";

// Every test gets its own home, configuration folder and settings path.
class SettingsFile : public ::testing::Test {
protected:
    // Must stay the first member: the path and the variables below are built from it in
    // declaration order, and they are undone in reverse, so the environment is restored before
    // this object is destroyed.
    TempDir dir;
    std::filesystem::path file = dir / "cfg/settings.txt";
    ScopedEnv home{"HOME", (dir / "home").string()};
    ScopedEnv xdg{"XDG_CONFIG_HOME", (dir / "xdg").string()};
    ScopedEnv path{"QUILLET_VOICE_SETTINGS_PATH", file.string()};

    settings::LoadResult load_text(const std::string& text) {
        write_file(file, text);
        auto r = settings::load();
        EXPECT_TRUE(r) << r.error().display();
        // A failed load is recorded as a test failure and then answered with an empty result, so
        // callers can read the fields without dereferencing an error.
        return r ? *r : settings::LoadResult{};
    }
    // Returns the file as it stands after the save, so a case can compare every byte, including
    // lines the settings do not know.
    std::string save_over(const std::string& present, const Settings& s) {
        write_file(file, present);
        auto r = settings::save(s);
        EXPECT_TRUE(r) << r.error().display();
        return read_file(file);
    }
};

std::vector<std::string> displays(const settings::LoadResult& r) {
    std::vector<std::string> out;
    for (const auto& e : r.errors) out.push_back(e.display());
    return out;
}

}  // namespace

TEST_F(SettingsFile, ParsesValidLinesInEverySpacing) {
    struct Case {
        const char* name;
        std::string text;
        Settings want;
    };
    // Each expected record starts from the defaults and changes just what the text names. The
    // whole record is compared, so a line that also touched another field would show.
    Settings tiny;
    tiny.model = common::ModelArg::TinyEn;
    Settings toggle;
    toggle.mode = common::DictateMode::Toggle;
    Settings quiet;
    quiet.hud_enabled = false;
    quiet.sound_enabled = false;
    quiet.update_check_enabled = false;
    Settings clip;
    clip.insertion = InsertionMode::ClipboardOnly;
    Settings typing;
    typing.insertion = InsertionMode::Type;
    Settings right;
    right.hold_key = voice_live::HoldKey::RightCommand;
    Settings while_speaking;
    while_speaking.transcribe_while_speaking = true;
    // Values of mode, model and hold_key are read in any case, but keys are not: "Mode" is an
    // unknown key, and unknown or empty keys are passed over without an error. White space around
    // key and value is dropped, and the last line needs no line feed.
    const Case cases[] = {
        {"transcribe while speaking", "transcribe_while_speaking = true\n", while_speaking},
        {"no spaces around the equals sign", "model=tiny.en\n", tiny},
        {"runs of spaces and tabs", " \t model \t=\t  tiny.en \t \n", tiny},
        {"mode in upper case", "mode = TOGGLE\n", toggle},
        {"model in mixed case", "model = Tiny.EN\n", tiny},
        {"hold key in mixed case", "hold_key = Right-Command\n", right},
        {"switches", "hud_enabled = false\nsound_enabled=false\nupdate_check_enabled = false\n", quiet},
        {"clipboard only", "insertion = clipboard-only\n", clip},
        {"typing", "insertion = type\n", typing},
        {"indented comment and blank lines", "   # mode = toggle\n\n \t\nmodel = tiny.en", tiny},
        {"later line overrides earlier", "model = base.en\nmodel = tiny.en\n", tiny},
        {"capitalised key ignored", "Mode = toggle\n", Settings{}},
        {"unknown and empty keys ignored", "colour = blue\n = ptt\n", Settings{}},
        {"carriage return line feeds", "model = tiny.en\r\nmode = toggle\r\n", [] {
             Settings s;
             s.model = common::ModelArg::TinyEn;
             s.mode = common::DictateMode::Toggle;
             return s;
         }()},
        {"empty file", "", Settings{}},
        {"comments only", "# one\n# two\n", Settings{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = load_text(c.text);
        EXPECT_EQ(r.settings, c.want) << settings::debug_string(r.settings);
        EXPECT_TRUE(r.errors.empty());
    }
}

TEST_F(SettingsFile, ReportsBadLinesWithNumbersAndKeepsReading) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> want;
    };
    // Insertion and the switches must match exactly, unlike mode, model and hold_key. Comments and
    // blank lines count towards the number: in "# c", "", "model = tiny.en", "  word" the bad line
    // is 4. A line is split at its first equals sign, so "model = a=b" has the value a=b, and an
    // empty value leaves two spaces side by side in the message.
    const Case cases[] = {
        {"insertion is case-sensitive", "insertion = Paste\n", {"line 1: `insertion` = Paste is not a recognized value"}},
        {"typing is case-sensitive too", "insertion = Type\n", {"line 1: `insertion` = Type is not a recognized value"}},
        {"switches are case-sensitive", "hud_enabled = True\n",
         {"line 1: `hud_enabled` = True is not a recognized value"}},
        {"empty value gives two spaces", "mode =\n", {"line 1: `mode` =  is not a recognized value"}},
        {"line without equals sign, indentation kept", "# c\n\nmodel = tiny.en\n  word\n",
         {"line 4: expected `key = value`, found \"  word\""}},
        {"tab and quote escaped", "a\t\"b\"\n", {"line 1: expected `key = value`, found \"a\\t\\\"b\\\"\""}},
        {"value with further equals signs", "model = a=b\n", {"line 1: `model` = a=b is not a recognized value"}},
        {"one error per bad line", "mode = fast\nhold_key = space\nsound_enabled = 1\n",
         {"line 1: `mode` = fast is not a recognized value", "line 2: `hold_key` = space is not a recognized value",
          "line 3: `sound_enabled` = 1 is not a recognized value"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(displays(load_text(c.text)), c.want);
    }
    // A bad line costs just its own field: mode stays at the default and the model on the next
    // line is still applied.
    auto r = load_text("mode = fast\nmodel = tiny.en\n");
    EXPECT_EQ(r.settings.mode, common::DictateMode::Ptt);
    EXPECT_EQ(r.settings.model, common::ModelArg::TinyEn);
    // The last valid line wins; an invalid later one leaves the field alone.
    auto last = load_text("model = tiny.en\nmodel = huge\n");
    EXPECT_EQ(last.settings.model, common::ModelArg::TinyEn);
    EXPECT_EQ(displays(last), std::vector<std::string>{"line 2: `model` = huge is not a recognized value"});
}

TEST_F(SettingsFile, MissingFileLoadsDefaultsAndFailuresAreTyped) {
    auto r = settings::load();
    ASSERT_TRUE(r);
    // A missing file is the normal first start, so it gives the defaults with no error to show.
    EXPECT_EQ(r->settings, Settings{});
    EXPECT_TRUE(r->errors.empty());

    // Bytes that are not UTF-8 fail the load as a whole instead of giving a line error, because
    // the text is never split into lines.
    write_file(file, "mode = \xff\n");
    auto bad = settings::load();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(), "settings I/O error: stream did not contain valid UTF-8");
}

TEST_F(SettingsFile, DefaultPathFollowsOverrideThenConfigFolder) {
    EXPECT_EQ(settings::default_path(), file);
    {
        std::string empty;
        // These overrides pile up until the block ends, each taking away one more source: first
        // the explicit path, then XDG_CONFIG_HOME, then the home folder. The expected path steps
        // down accordingly until none is left.
        ScopedEnv unset_override("QUILLET_VOICE_SETTINGS_PATH", empty);
        EXPECT_EQ(settings::default_path(), dir / "xdg/quillet/settings.txt");
        ScopedEnv no_xdg("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(settings::default_path(), dir / "home/.config/quillet/settings.txt");
        testing_support::ScopedNoHome no_home;
        EXPECT_EQ(settings::default_path(), std::nullopt);
        auto r = settings::load();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(),
                  "could not resolve a platform data directory for settings; set QUILLET_VOICE_SETTINGS_PATH or pass "
                  "an explicit path");
        // Without a path the save must report failure too, or the user's choices would vanish
        // without a word.
        EXPECT_FALSE(settings::save(Settings{}));
    }
}

TEST_F(SettingsFile, EmptyOverrideIsIgnoredForLoadAndSave) {
    std::string empty;
    ScopedEnv unset_override("QUILLET_VOICE_SETTINGS_PATH", empty);
    Settings s;
    s.mode = common::DictateMode::Toggle;
    // Save and load have to agree that an empty variable means unset; if one of them took it
    // literally, the record would be written to one place and looked for in another.
    ASSERT_TRUE(settings::save(s));
    EXPECT_EQ(read_file(dir / "xdg/quillet/settings.txt"),
              HEADER + "hold_key = left-option\nmode = toggle\nmodel = base.en\ninsertion = paste\n"
                       "hud_enabled = true\nsound_enabled = true\nupdate_check_enabled = true\ntranscribe_while_speaking = false\n");
    EXPECT_EQ(settings::load()->settings, s);
}

TEST_F(SettingsFile, SaveRewritesInPlace) {
    // Model and hud_enabled differ from the defaults, so a rewritten line can be told from one
    // that was merely left in place.
    Settings s;
    s.model = common::ModelArg::TinyEn;
    s.hud_enabled = false;
    struct Case {
        const char* name;
        std::string present;
        std::string want;
    };
    // A known key is rewritten where it stands as "key = value", every time it occurs; missing
    // keys follow at the end in their fixed order. For example "  model\t=base.en" becomes "model
    // = tiny.en" on the same line, while "colour = blue" and "no equals here" stay untouched.
    // Rewriting both model lines matters because the last valid one wins on load. "Mode" is not
    // "mode", so it is kept and the real key is added. Line endings come out as plain line feeds.
    const Case cases[] = {
        {"empty file gets header and all keys", "", HEADER + "hold_key = left-option\nmode = ptt\nmodel = tiny.en\n"
                                                             "insertion = paste\nhud_enabled = false\n"
                                                             "sound_enabled = true\nupdate_check_enabled = true\ntranscribe_while_speaking = false\n"},
        {"white space only gets header", " \n\t\n", HEADER + "hold_key = left-option\nmode = ptt\nmodel = tiny.en\n"
                                                              "insertion = paste\nhud_enabled = false\n"
                                                              "sound_enabled = true\nupdate_check_enabled = true\ntranscribe_while_speaking = false\n"},
        {"comments only kept, no header", "# mine\n",
         "# mine\nhold_key = left-option\nmode = ptt\nmodel = tiny.en\ninsertion = paste\nhud_enabled = false\n"
         "sound_enabled = true\nupdate_check_enabled = true\ntranscribe_while_speaking = false\n"},
        {"order, comments and unknown lines kept; spacing normalised",
         "# top\n  model\t=base.en\ncolour = blue\nno equals here\n\nhud_enabled=true\n",
         "# top\nmodel = tiny.en\ncolour = blue\nno equals here\n\nhud_enabled = false\nhold_key = left-option\n"
         "mode = ptt\ninsertion = paste\nsound_enabled = true\nupdate_check_enabled = true\ntranscribe_while_speaking = false\n"},
        {"capitalised Mode kept and canonical mode appended",
         "Mode = toggle\nhold_key = left-option\nmode = ptt\nmodel = tiny.en\ninsertion = paste\n"
         "hud_enabled = false\nsound_enabled = true\nupdate_check_enabled = true\ntranscribe_while_speaking = false\n",
         "Mode = toggle\nhold_key = left-option\nmode = ptt\nmodel = tiny.en\ninsertion = paste\n"
         "hud_enabled = false\nsound_enabled = true\nupdate_check_enabled = true\ntranscribe_while_speaking = false\n"},
        {"capitalised Mode only", "Mode = toggle\n",
         "Mode = toggle\nhold_key = left-option\nmode = ptt\nmodel = tiny.en\ninsertion = paste\n"
         "hud_enabled = false\nsound_enabled = true\nupdate_check_enabled = true\ntranscribe_while_speaking = false\n"},
        {"both model lines rewritten, invalid value replaced", "model = base.en\nmode = fast\nmodel = huge\n",
         "model = tiny.en\nmode = ptt\nmodel = tiny.en\nhold_key = left-option\ninsertion = paste\n"
         "hud_enabled = false\nsound_enabled = true\nupdate_check_enabled = true\ntranscribe_while_speaking = false\n"},
        {"carriage returns dropped", "# c\r\nmodel = base.en\r\nx\r\n",
         "# c\nmodel = tiny.en\nx\nhold_key = left-option\nmode = ptt\ninsertion = paste\nhud_enabled = false\n"
         "sound_enabled = true\nupdate_check_enabled = true\ntranscribe_while_speaking = false\n"},
        {"last line without line feed gets one", "# c",
         "# c\nhold_key = left-option\nmode = ptt\nmodel = tiny.en\ninsertion = paste\nhud_enabled = false\n"
         "sound_enabled = true\nupdate_check_enabled = true\ntranscribe_while_speaking = false\n"},
        {"unreadable old text treated as empty", "mode = \xff\n",
         HEADER + "hold_key = left-option\nmode = ptt\nmodel = tiny.en\ninsertion = paste\nhud_enabled = false\n"
                  "sound_enabled = true\nupdate_check_enabled = true\ntranscribe_while_speaking = false\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(save_over(c.present, s), c.want);
    }
}

TEST_F(SettingsFile, SaveCreatesMissingFolders) {
    // Three folders are missing above the file, and the save has to make them before it can write.
    auto deep = dir / "not/yet/there/settings.txt";
    ScopedEnv override_path("QUILLET_VOICE_SETTINGS_PATH", deep.string());
    ASSERT_TRUE(settings::save(Settings{}));
    EXPECT_EQ(read_file(deep), HEADER + DEFAULT_LINES);
}

TEST_F(SettingsFile, SaveReportsWriteFailures) {
    // A regular file in the place of the settings folder makes the write fail whatever the user's
    // rights, which removing permissions would not do for root.
    write_file(dir / "plain", "x");
    // Reading back happens even after a failed save, so the comparison then shows what was left in
    // the file.
    ScopedEnv override_path("QUILLET_VOICE_SETTINGS_PATH", (dir / "plain/settings.txt").string());
    auto r = settings::save(Settings{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, settings::SettingsError::Kind::Io);
    // rfind with position 0 is a starts-with test. The rest of the message is left open because it
    // is the system's own wording.
    EXPECT_EQ(r.error().display().rfind("settings I/O error: ", 0), 0u);
}

TEST_F(SettingsFile, EveryRecordSurvivesSaveAndLoad) {
    using voice_live::HoldKey;
    // A key added to HoldKey is not picked up by itself: it needs a place here, and the factor 7
    // in the final count changes with it.
    const HoldKey keys[] = {HoldKey::LeftOption,   HoldKey::RightOption, HoldKey::EitherOption,
                            HoldKey::Fn,           HoldKey::RightCommand, HoldKey::LeftControl,
                            HoldKey::RightControl};
    int count = 0;
    for (auto key : keys) {
        for (auto mode : {common::DictateMode::Ptt, common::DictateMode::Toggle}) {
            for (auto model : {common::ModelArg::TinyEn, common::ModelArg::BaseEn}) {
                for (auto ins : {InsertionMode::Paste, InsertionMode::ClipboardOnly, InsertionMode::Type}) {
                    // Bits 0 to 3 are hud, sound, update check and transcribing while speaking,
                    // and the same number picks the source modulo 5. So 13 (binary 1101) has sound
                    // off, the other three on, and source 3, Evdev.
                    for (int bits = 0; bits < 16; ++bits) {
                        const common::HoldKeySource sources[] = {
                            common::HoldKeySource::Auto, common::HoldKeySource::X11, common::HoldKeySource::Ptt,
                            common::HoldKeySource::Evdev, common::HoldKeySource::Portal};
                        // The values are positional and several are plain booleans, so a reordered
                        // Settings field could swap two switches here and still compile. The order
                        // is that of the debug text.
                        Settings s{key,           mode,           model,          ins, (bits & 1) != 0,
                                   (bits & 2) != 0, (bits & 4) != 0, sources[bits % 5], (bits & 8) != 0};
                        SCOPED_TRACE(settings::debug_string(s));
                        // Alternately over a fresh file and over the previous record's file.
                        if (count++ % 2 == 0) std::filesystem::remove(file);
                        // Saving over the previous file catches stale lines. Round 4 writes the
                        // source portal to a fresh file; round 5 has the source Auto and reuses
                        // that file, so the save must write auto there, or the load would bring
                        // portal back.
                        ASSERT_TRUE(settings::save(s));
                        auto r = settings::load();
                        ASSERT_TRUE(r);
                        EXPECT_EQ(r->settings, s);
                        EXPECT_TRUE(r->errors.empty());
                    }
                }
            }
        }
    }
    // The total is 1344 records; a loop that ran short would otherwise pass unnoticed.
    EXPECT_EQ(count, 7 * 2 * 2 * 3 * 16);
}

TEST(SettingsValues, NamesAndDebugForm) {
    Settings s;
    EXPECT_EQ(settings::debug_string(s),
              "Settings { hold_key: LeftOption, mode: Ptt, model: BaseEn, insertion: Paste, hud_enabled: true, "
              "sound_enabled: true, update_check_enabled: true, hold_key_source: Auto, transcribe_while_speaking: false }");
    // Every field is given, so the expected text below also pins down the order of the fields.
    // Each one except sound_enabled differs from its default.
    s = Settings{voice_live::HoldKey::RightControl, common::DictateMode::Toggle, common::ModelArg::TinyEn,
                 InsertionMode::ClipboardOnly, false, true, false, common::HoldKeySource::Evdev, true};
    EXPECT_EQ(settings::debug_string(s),
              "Settings { hold_key: RightControl, mode: Toggle, model: TinyEn, insertion: ClipboardOnly, "
              "hud_enabled: false, sound_enabled: true, update_check_enabled: false, hold_key_source: Evdev, "
              "transcribe_while_speaking: true }");
    struct Case {
        const char* key;
        std::optional<std::string> want;
    };
    // These are the spellings used in the file, not the debug names. The key must match exactly:
    // "Mode" and the empty key have no value.
    const Case cases[] = {
        {"hold_key", "right-control"}, {"mode", "toggle"},          {"model", "tiny.en"},
        {"insertion", "clipboard-only"}, {"hud_enabled", "false"},  {"sound_enabled", "true"},
        {"update_check_enabled", "false"}, {"hold_key_source", "evdev"}, {"transcribe_while_speaking", "true"},
        {"Mode", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(settings::settings_value(s, c.key), c.want);
    }
    // Nine names are answered above but eight are listed, as many as the lines of a default file,
    // where the hold key's source is left out.
    EXPECT_EQ(settings::key_names().size(), 8u);
    s.insertion = InsertionMode::Type;
    EXPECT_EQ(settings::settings_value(s, "insertion"), "type");
    // The debug name is capitalised, whereas the file's value, checked just above, is lower-case.
    EXPECT_EQ(std::string(settings::insertion_debug_name(InsertionMode::Type)), "Type");
}

namespace {

// The names in the settings folder other than the settings file: a rewrite leaves no temporary
// file behind, whether it succeeded or not.
std::vector<std::string> others_beside(const std::filesystem::path& file) {
    std::vector<std::string> names;
    // Lists the folder itself and not its subfolders, and throws if the folder is missing, so the
    // file's folder has to exist before this is called.
    for (const auto& e : std::filesystem::directory_iterator(file.parent_path()))
        if (e.path().filename() != file.filename()) names.push_back(e.path().filename().string());
    return names;
}

}  // namespace

TEST_F(SettingsFile, AWriteCutShortByAFullDiskLeavesTheOldFileIntact) {
    std::filesystem::create_directories(file.parent_path());
    // The first header line alone is longer than 64 bytes, so the limit below strikes within it.
    // The comment and the unknown theme line are there to show that the user's own text survives.
    const std::string old = HEADER + "# my comment\n" + DEFAULT_LINES + "theme = dark\n";
    write_file(file, old);
    Settings s;
    s.mode = common::DictateMode::Toggle;

    // A child whose files may not grow past 64 bytes stands in for a disk that fills up halfway
    // through the new text.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The limit belongs to a process, and an ordinary one cannot raise its hard limit again, so it
    // is set in a child and the test's own later writes stay unaffected. SIGXFSZ has to be ignored
    // first: its default action kills the process, while an ignored one lets the write return an
    // error.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The result travels back as the exit status: 0 for a save that went through, 3 for the
        // expected message, 4 for a different failure. _exit skips the destructors, so the child
        // does not clean up the temporary folder its parent still uses.
        auto saved = settings::save(s);
        ::_exit(saved ? 0 : (saved.error().io_message == "File too large" ? 3 : 4));
    }
    int status = 0;
    // Waiting here also makes sure the child has finished with the folder before its contents are
    // checked.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Not true if a signal ended the child, in which case there would be no exit status to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << "the save must fail with the system's message";
    EXPECT_EQ(read_file(file), old);
    EXPECT_EQ(others_beside(file), std::vector<std::string>{});

    // The same save without the limit goes through, which shows that the failed attempt left
    // nothing in the way.
    ASSERT_TRUE(settings::save(s));
    // Just the mode line changes. All eight keys are present already, so nothing is appended and
    // the theme line remains the last.
    EXPECT_EQ(read_file(file), HEADER + "# my comment\n" + "hold_key = left-option\nmode = toggle\nmodel = base.en\n"
                                   "insertion = paste\nhud_enabled = true\nsound_enabled = true\n"
                                   "update_check_enabled = true\ntranscribe_while_speaking = false\ntheme = dark\n");
    EXPECT_EQ(others_beside(file), std::vector<std::string>{});
}

TEST_F(SettingsFile, ASymlinkedFileStaysALinkAndItsTargetGetsTheNewText) {
    // As a dotfile manager keeps it: the link in the settings folder, the file in a repository.
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::create_directories(dir / "dotfiles");
    write_file(dir / "dotfiles/settings.txt", "# kept in git\nmode = ptt\n");
    // A relative target is resolved from the folder that holds the link, so from cfg it leads up
    // and into dotfiles. A save that resolved it against the working directory would miss the
    // file.
    std::filesystem::create_symlink("../dotfiles/settings.txt", file);
    ::chmod((dir / "dotfiles/settings.txt").c_str(), 0640);

    Settings s;
    s.mode = common::DictateMode::Toggle;
    ASSERT_TRUE(settings::save(s));

    // Renaming a new file onto the link's own path would replace the link with a regular file and
    // leave the repository's copy stale, so both the link and its unchanged target text are
    // checked.
    ASSERT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(std::filesystem::read_symlink(file), "../dotfiles/settings.txt");
    EXPECT_EQ(read_file(dir / "dotfiles/settings.txt"),
              "# kept in git\nmode = toggle\nhold_key = left-option\nmodel = base.en\ninsertion = paste\n"
              "hud_enabled = true\nsound_enabled = true\nupdate_check_enabled = true\ntranscribe_while_speaking = false\n");
    // The mode is still the 0640 set above: a replacement file has to take over the permissions of
    // the old one instead of those a new file would get.
    EXPECT_EQ(std::filesystem::status(dir / "dotfiles/settings.txt").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    // The search is made beside the target, since that is the folder in which the rewritten file
    // lies.
    EXPECT_EQ(others_beside(dir / "dotfiles/settings.txt"), std::vector<std::string>{});
    EXPECT_EQ(settings::load()->settings, s);
}

// The hold key's source is written once chosen and kept from then on; a file that never named it
// keeps its eight lines. Its values are read in any ASCII case, like the other choices.
TEST_F(SettingsFile, TheHoldKeySourceLineAppearsOnceChosen) {
    const std::string eight = "hold_key = left-option\nmode = ptt\nmodel = base.en\ninsertion = paste\n"
                              "hud_enabled = true\nsound_enabled = true\nupdate_check_enabled = true\n"
                              "transcribe_while_speaking = false\n";
    struct Case {
        const char* name;
        std::string present;
        common::HoldKeySource source;
        std::string want;
    };
    // Auto adds no line to a file that lacks the key, so older files do not change. Once the line
    // is there it is rewritten in place, even back to auto; dropping or skipping it would lose the
    // choice or leave ptt in force.
    const Case cases[] = {
        {"never chosen", eight, common::HoldKeySource::Auto, eight},
        {"chosen", eight, common::HoldKeySource::Evdev, eight + "hold_key_source = evdev\n"},
        {"chosen before, back to auto", "hold_key_source = ptt\n" + eight, common::HoldKeySource::Auto,
         "hold_key_source = auto\n" + eight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.hold_key_source = c.source;
        EXPECT_EQ(save_over(c.present, s), c.want);
    }
    for (auto [text, want] : {std::pair{"hold_key_source = PTT", common::HoldKeySource::Ptt},
                              std::pair{"hold_key_source = x11", common::HoldKeySource::X11},
                              std::pair{"hold_key_source = evdev", common::HoldKeySource::Evdev}}) {
        auto r = load_text(text);
        EXPECT_TRUE(r.errors.empty()) << text;
        EXPECT_EQ(r.settings.hold_key_source, want) << text;
    }
    // An unknown source is reported like other bad values, once and with its line number; it is
    // not passed over as an unknown key would be.
    auto bad = load_text("hold_key_source = keyboard");
    ASSERT_EQ(bad.errors.size(), 1u);
    EXPECT_EQ(bad.errors[0].display(), "line 1: `hold_key_source` = keyboard is not a recognized value");
}

// A hold key written by its Linux name is read as that key and written back by its value name.
TEST_F(SettingsFile, LinuxKeyNamesAreReadAndTheValueNameIsWritten) {
    auto r = load_text("hold_key = AltGr\n");
    EXPECT_TRUE(r.errors.empty());
    // Both names lead to the same enum value, so the record does not remember which one the file
    // used.
    EXPECT_EQ(r.settings.hold_key, voice_live::HoldKey::RightOption);
    const std::string saved = save_over("hold_key = altgr\n", r.settings);
    // The old line is the first in the file and is replaced there, so the saved text must begin
    // with the new one; a line appended at the end would not satisfy this.
    EXPECT_EQ(saved.rfind("hold_key = right-option\n", 0), 0u) << saved;
}
