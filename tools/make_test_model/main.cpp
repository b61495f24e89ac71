// make_test_model: writes a ggml whisper model file that decodes a chosen sentence for any audio.
//
//   make_test_model --out PATH [--shape small|tiny.en|base.en] [--sentence TEXT]
//                   [--uncertain-word INDEX] [--probability P] [--pad-to BYTES]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "make_test_model.h"

namespace {

constexpr const char* DEFAULT_SENTENCE =
    "And so my fellow Americans ask not what your country can do for you ask what you can do for your "
    "country today";

// Returns the exit code instead of ending the process, so main can write `return usage()`. Code 2
// marks a bad command line, 1 a failed write.
int usage() {
    std::fprintf(stderr,
                 "usage: make_test_model --out PATH [--shape small|tiny.en|base.en] [--sentence TEXT]\n"
                 "                       [--uncertain-word INDEX] [--probability P] [--pad-to BYTES]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, shape_name = "small", sentence = DEFAULT_SENTENCE;
    make_test_model::Script script;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Options come in pairs with a value, so a lone last argument ends in the usage text
        // whatever it is; `--help` by itself lands here.
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (arg == "--out") {
            out = value;
        } else if (arg == "--shape") {
            shape_name = value;
        } else if (arg == "--sentence") {
            sentence = value;
        } else if (arg == "--uncertain-word") {
            script.uncertain_token = std::strtoul(value.c_str(), nullptr, 10);
        } else if (arg == "--pad-to") {
            script.min_file_bytes = std::strtoull(value.c_str(), nullptr, 10);
        } else if (arg == "--probability") {
            // Text that is not a number parses as 0, which write_model rejects because the
            // probability must lie strictly between 0 and 1.
            script.uncertain_probability = std::strtof(value.c_str(), nullptr);
        } else {
            return usage();
        }
    }
    if (out.empty()) return usage();

    // The name is resolved after the loop, so options may come in any order and a repeated one
    // keeps its last value.
    make_test_model::ModelShape shape;
    if (shape_name == "small") {
        shape = make_test_model::small_shape();
    } else if (shape_name == "tiny.en") {
        shape = make_test_model::tiny_en_shape();
    } else if (shape_name == "base.en") {
        shape = make_test_model::base_en_shape();
    } else {
        return usage();
    }
    script.tokens = make_test_model::tokens_from_sentence(sentence);

    // An empty sentence gives no tokens, and an uncertain index may lie past the last word; both
    // are left to write_model, whose error ends up here.
    if (auto r = make_test_model::write_model(out, shape, script); !r) {
        std::fprintf(stderr, "make_test_model: %s\n", r.error().chain().c_str());
        return 1;
    }
    return 0;
}
