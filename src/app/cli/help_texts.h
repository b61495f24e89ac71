// What `--help` says, for the program, each command and each option: written for the person
// running it, in plain words. Texts that name a file are built from the same functions that find
// the file, so the help names the path this user's program really uses.
#pragma once

#include <string>

namespace cli::help {

// The program and its global option.
extern const char* const PROGRAM;
extern const char* const VERBOSE;

// The commands, in the order help lists them. Those naming a file are functions.
extern const char* const TRANSCRIBE;
std::string dictate();
extern const char* const COMMAND;
std::string models();
extern const char* const DEVICE_TIER;
extern const char* const BENCH;
extern const char* const BENCH_RECORD;
extern const char* const BENCH_SCORE;
std::string settings();
extern const char* const ONBOARDING;
extern const char* const DIAGNOSTICS;
extern const char* const UPDATE_CHECK;
extern const char* const PTT;

// transcribe
extern const char* const TRANSCRIBE_FILE;
extern const char* const BIAS_TERMS;
extern const char* const APP_KIND;
std::string transcribe_model();
extern const char* const NO_CHUNKING;
std::string no_dictionary();

// dictate
extern const char* const MODE;
extern const char* const HOLD_KEY;  // followed by the list of keys
extern const char* const HOLD_KEY_SOURCE;
extern const char* const NO_HUD;
extern const char* const NO_SOUND;
extern const char* const PASTE;
extern const char* const CLIPBOARD_ONLY;
extern const char* const DICTATE_MODEL;

// command
extern const char* const UTTERANCE;
extern const char* const APPS;
extern const char* const LABELS;
extern const char* const SHORTCUTS;

// models
extern const char* const DOWNLOAD;
std::string models_path();
extern const char* const IMPORT;
extern const char* const IMPORT_MODEL;

// bench record
extern const char* const PROMPTS;
extern const char* const RECORD_MANIFEST;
extern const char* const AUDIO_DIR;
extern const char* const CORPUS_VERSION;
extern const char* const KIND;
extern const char* const TAG;
extern const char* const ONLY;
extern const char* const SPEAKER_ACCENT;

// bench score
extern const char* const SCORE_MANIFEST;
extern const char* const WER_HARNESS;
extern const char* const SCORE_MODEL;
std::string use_dictionary();
extern const char* const CONFIG_LABEL;

// ptt
extern const char* const PTT_ACTION;

// diagnostics
std::string output();
std::string enable_upload();
extern const char* const DISABLE_UPLOAD;

}  // namespace cli::help
