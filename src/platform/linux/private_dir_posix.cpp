#include "platform/private_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace platform {

quillet::Expected<std::filesystem::path, std::string> create_private_dir(const std::filesystem::path& parent,
                                                                         const std::string& prefix) {
    const std::string pattern = (parent / (prefix + "XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp creates with mode 0700 and fails on any existing name, links included.
    if (::mkdtemp(name.data()) == nullptr) return quillet::Unexpected(std::generic_category().message(errno));
    return std::filesystem::path(name.data());
}

}  // namespace platform
