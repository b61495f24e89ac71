/*
 * Gives tests a throwaway folder, environment changes that undo themselves, and small file
 * helpers. The scoped classes save the old state in the constructor and put it back in the
 * destructor, so nested ones must end in reverse order.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
    // mkdtemp overwrites the six X's in place, so the template is a mutable string that afterwards
    // holds the real folder name.
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillet-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken permissions away from its folder; without them remove_all could not
    // list or empty it. Passing `ec` to both calls keeps the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, const std::string* value) : name_(std::move(name)) {
    // The old value is copied before the change, because setenv and unsetenv may invalidate
    // getenv's pointer.
    if (const char* old = std::getenv(name_.c_str())) {
        had_old_ = true;
        old_ = old;
    }
    if (value)
        ::setenv(name_.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (had_old_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ScopedNoHome::ScopedNoHome()
    : home_("HOME", nullptr),
      previous_(quillet::paths::replace_account_home_lookup([]() -> std::optional<std::filesystem::path> {
          return std::nullopt;
      })) {}

// The body runs before home_ is destroyed, so the lookup returns first and HOME second.
ScopedNoHome::~ScopedNoHome() { quillet::paths::replace_account_home_lookup(previous_); }

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& contents) {
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << contents;
}

std::vector<std::string> files_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(dir)) return names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string byte_pattern(std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + static_cast<char>(i % 251));
    return s;
}

}  // namespace testing_support
