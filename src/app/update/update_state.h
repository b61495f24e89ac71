// What a check or an update step reports; the menu shows the display text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "app/update/appcast.h"

namespace update {

struct UpToDate {};
struct Available {
    AppcastItem item;  // the newest release
};
struct Downloading {
    std::uint64_t received = 0;
    std::uint64_t total = 0;  // 0: size not known
};
struct Ready {
    std::filesystem::path bundle;  // the staged application bundle
};
struct Failed {
    std::string message;  // an UpdateError's display text
};

using UpdateState = std::variant<UpToDate, Available, Downloading, Ready, Failed>;

std::string display(const UpdateState& state);

}  // namespace update
