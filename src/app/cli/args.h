// The parsed command line: one struct of arguments per subcommand, filled by cli/parser.cpp.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "live/hold_key.h"
#include "app/common/choices.h"

namespace cli {

// The two speech models a subcommand can name, matched exactly on the command line, and the
// dictation modes: shared with the settings file.
using common::DictateMode;
using common::HoldKeySource;
using common::model_arg_debug;
using common::model_arg_value;
using common::ModelArg;

// Values of `transcribe --app-kind`.
enum class AppKindArg { Code, Ai, Terminal, Prose };


enum class PromptKindArg { Dictation, Command, Adversarial };

struct TranscribeArgs {
    std::filesystem::path file;
    std::vector<std::string> bias_terms;
    AppKindArg app_kind = AppKindArg::Prose;
    ModelArg model = ModelArg::BaseEn;
    bool no_chunking = false;
    bool no_dictionary = false;
};

struct DictateArgs {
    DictateMode mode = DictateMode::Ptt;
    voice_live::HoldKey hold_key = voice_live::DEFAULT_HOLD_KEY;
    HoldKeySource hold_key_source = HoldKeySource::Auto;
    bool no_hud = false;
    bool no_sound = false;
    bool paste = false;
    bool clipboard_only = false;
    ModelArg model = ModelArg::BaseEn;
};

struct CommandArgs {
    std::string utterance;
    std::vector<std::string> apps;
    std::vector<std::string> labels;
    std::vector<std::string> shortcuts;
};

struct ModelsArgs {
    std::optional<ModelArg> download;
    bool path = false;
    // Copies a model file the user already has into the cache (machines without internet).
    std::optional<std::filesystem::path> import_file;
    std::optional<ModelArg> import_model;
};

struct RecordArgs {
    std::filesystem::path prompts = "fixtures/voice/prompts/prompts.json";
    std::filesystem::path manifest = "fixtures/voice/manifest.json";
    std::filesystem::path audio_dir = "fixtures/voice/audio";
    std::string corpus_version = "0.1.0-bench-record";
    std::optional<PromptKindArg> kind;
    std::optional<std::string> tag;
    std::optional<std::string> only;
    std::optional<std::string> speaker_accent;
};

struct ScoreArgs {
    std::filesystem::path manifest = "fixtures/voice/manifest.json";
    std::filesystem::path wer_harness = "fixtures/voice/wer.ts";
    ModelArg model = ModelArg::BaseEn;
    bool use_dictionary = false;
    std::optional<std::string> config_label;
};

using BenchAction = std::variant<RecordArgs, ScoreArgs>;
struct BenchArgs {
    BenchAction action;
};

struct DiagnosticsArgs {
    std::optional<std::filesystem::path> output;
    bool enable_upload = false;
    bool disable_upload = false;
};

// `ptt press|release|toggle|cancel`: the hold key, sent to the running dictation.
enum class PttAction { Press, Release, Toggle, Cancel };
struct PttArgs {
    PttAction action = PttAction::Press;
};

struct DeviceTierCmd {};
struct SettingsCmd {};
struct OnboardingCmd {};
struct UpdateCheckCmd {};

using CliCommand = std::variant<TranscribeArgs, DictateArgs, CommandArgs, ModelsArgs, DeviceTierCmd, BenchArgs,
                                SettingsCmd, OnboardingCmd, DiagnosticsArgs, UpdateCheckCmd, PttArgs>;

struct Cli {
    bool verbose = false;
    CliCommand command;
};

}  // namespace cli
