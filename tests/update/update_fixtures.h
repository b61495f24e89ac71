// What the update tests share: a test signing key, signed payloads, appcast documents, zip
// archives made with python's zipfile (so names such as "../x" can be written on purpose), and a
// local HTTPS server trusted through CURL_CA_BUNDLE.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/update/appcast.h"
#include "app/update/verifier.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace update_testing {

// A deterministic Ed25519 key pair (seeded), unrelated to the release key.
class TestKey {
public:
    explicit TestKey(std::uint8_t seed_byte = 7);
    update::Verifier verifier() const;
    std::string public_hex() const;
    // 128 lower-case hex digits.
    std::string sign_hex(const std::string& payload) const;

private:
    std::array<std::uint8_t, 32> public_key_{};
    std::array<std::uint8_t, 64> secret_key_{};
};

std::string to_hex(const std::uint8_t* data, std::size_t n);

// One appcast item as JSON text.
std::string item_json(const std::string& version, const std::string& url, const std::string& signature,
                      std::uint64_t length);
std::string appcast_json(const std::vector<std::string>& items);

struct ZipEntry {
    std::string name;       // ending in "/" for a folder
    std::string contents;
    unsigned mode = 0644;
};
void make_zip(const std::filesystem::path& zip, const std::vector<ZipEntry>& entries);

// A started HTTPS server plus CURL_CA_BUNDLE pointing at its certificate for this test.
class LocalHttps {
public:
    explicit LocalHttps(const std::filesystem::path& work_dir);
    testing_support::HttpsServer& server() { return *server_; }
    std::string url(const std::string& name) const { return server_->base_url() + "/" + name; }

private:
    std::unique_ptr<testing_support::HttpsServer> server_;
    std::unique_ptr<testing_support::ScopedEnv> ca_bundle_;
};

}  // namespace update_testing
