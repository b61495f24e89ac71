// Reads a model file into the engine for whisper_init_with_params_no_state.
//
// The engine's own file loader goes through a C++ stream and takes every weight into memory one
// 4 KiB page fault at a time; on a small machine that was a third of a short utterance's
// recognition with the tiny model and more with base (page faults are dear under virtualisation).
// This reader hands the engine the same bytes, but first asks for large pages under the memory
// the engine reads its weights into, and it remembers a read error, which the engine's loader
// would ignore.
#pragma once

#include <whisper.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/expected.h"
#include "platform/memory_advice.h"
#include "platform/read_only_file.h"

namespace voice_asr_whisper {

class ModelFileReader {
public:
    // The error is the system's message.
    static quillet::Expected<ModelFileReader, std::string> open(const std::filesystem::path& path);

    // The engine's callbacks, bound to this reader; it must outlive the engine's load.
    whisper_model_loader loader();

    // Copies the next `n` bytes into `out`. Where the file ends or cannot be read first, the rest
    // of `out` is zeroed and end_of_file() becomes true (the engine stops at its next header).
    void read(void* out, std::size_t n);
    bool end_of_file() const { return end_of_file_; }
    // The system's message for the first failed read, if any.
    const std::optional<std::string>& read_error() const { return read_error_; }

private:
    explicit ModelFileReader(platform::ReadOnlyFile file) : file_(std::move(file)) {}
    void prefer_large_pages_under(const void* weights);

    platform::ReadOnlyFile file_;
    std::uint64_t offset_ = 0;
    bool end_of_file_ = false;
    std::optional<std::string> read_error_;
    std::optional<platform::Mapping> seen_;  // the mapping of the last weights looked up
};

}  // namespace voice_asr_whisper
