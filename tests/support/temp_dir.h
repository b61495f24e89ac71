// A private temporary folder per test, removed with its contents at the end of the test.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/paths.h"

namespace testing_support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the lifetime of the object and restores the old value.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string* value);  // nullptr unsets
    ScopedEnv(std::string name, const std::string& value) : ScopedEnv(std::move(name), &value) {}
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_old_ = false;
    std::string old_;
};

// A user without a home folder for the lifetime of the object: HOME unset and no entry in the
// password database (the lookup replaced), both restored afterwards.
class ScopedNoHome {
public:
    ScopedNoHome();
    ~ScopedNoHome();
    ScopedNoHome(const ScopedNoHome&) = delete;
    ScopedNoHome& operator=(const ScopedNoHome&) = delete;

private:
    ScopedEnv home_;
    quillet::paths::AccountHomeLookup previous_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& contents);

// The names of the entries in `dir`, sorted; none when it does not exist.
std::vector<std::string> files_in(const std::filesystem::path& dir);

// `n` bytes that differ from `seed` onwards and repeat only every 251 bytes, so a file made of
// them shows any shifted, dropped or doubled block.
std::string byte_pattern(std::size_t n, char seed);

}  // namespace testing_support
