/*
 * Makes the inputs for the update tests: key pairs and signatures, appcast JSON, zip archives and
 * a local HTTPS server. A TestKey signs with its secret half and hands its public half to an
 * update::Verifier, so both sides of a signature check come from one seed byte. The item texts are
 * joined into an appcast document, which a test can then serve through LocalHttps. Failures of
 * sodium_init and of the zip script are thrown, so a test stops there instead of going on with a
 * bad fixture.
 */
#include "update/update_fixtures.h"

#include <sodium.h>

#include <cstdio>
#include <stdexcept>

#include "support/process.h"

namespace update_testing {

TestKey::TestKey(std::uint8_t seed_byte) {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure and a test may create several keys.
    if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
    std::array<std::uint8_t, 32> seed;
    // All 32 seed bytes are the same, so one seed_byte gives the same pair on every run and
    // different ones give different pairs.
    seed.fill(seed_byte);
    crypto_sign_seed_keypair(public_key_.data(), secret_key_.data(), seed.data());
}

update::Verifier TestKey::verifier() const {
    update::Verifier v;
    v.public_key = public_key_;
    return v;
}

std::string TestKey::public_hex() const { return to_hex(public_key_.data(), public_key_.size()); }

std::string TestKey::sign_hex(const std::string& payload) const {
    std::array<std::uint8_t, 64> sig;
    // An Ed25519 signature is always 64 bytes long, so the length output is not needed and is
    // passed as null.
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                         secret_key_.data());
    return to_hex(sig.data(), sig.size());
}

std::string to_hex(const std::uint8_t* data, std::size_t n) {
    // sodium_bin2hex also writes a closing NUL, which needs one more byte and is dropped again
    // below. Two input bytes take a buffer of 5 and give 4 digits.
    std::string out(2 * n + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, n);
    out.pop_back();
    return out;
}

std::string item_json(const std::string& version, const std::string& url, const std::string& signature,
                      std::uint64_t length) {
    // The texts go in unescaped, so callers must not pass quotes or backslashes. The length is
    // written as a JSON number, without quotes.
    return R"({"version": ")" + version + R"(", "url": ")" + url + R"(", "signature": ")" + signature +
           R"(", "length": )" + std::to_string(length) + "}";
}

std::string appcast_json(const std::vector<std::string>& items) {
    std::string out = R"({"items": [)";
    // The separator goes before every item but the first; an empty list gives {"items": []}.
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
    return out + "]}";
}

// The script stores the Unix mode in the upper 16 bits of the external attributes and adds the
// type bit of a folder or regular file. For a link mode such as 0120777 that bit, 0100000, is
// already set, so the entry stays a link.
void make_zip(const std::filesystem::path& zip, const std::vector<ZipEntry>& entries) {
    // argv: zip path, then name/mode/contents triples; the script trusts nothing but its argv.
    std::vector<std::string> argv = {"/usr/bin/python3", "-c",
                                     "import sys, zipfile\n"
                                     "a = sys.argv[1:]\n"
                                     "with zipfile.ZipFile(a[0], 'w') as z:\n"
                                     "    for i in range(1, len(a), 3):\n"
                                     "        info = zipfile.ZipInfo(a[i])\n"
                                     "        info.create_system = 3\n"
                                     "        mode = int(a[i + 1], 8) | (0o40000 if a[i].endswith('/') else 0o100000)\n"
                                     "        info.external_attr = mode << 16\n"
                                     "        z.writestr(info, a[i + 2])\n",
                                     zip.string()};
    // The script steps through its arguments in threes, so name, mode and contents must be pushed
    // in this order. As process arguments they cannot contain NUL bytes.
    for (const auto& e : entries) {
        argv.push_back(e.name);
        char mode[8];
        // Octal, because the script reads it in base 8: 0755 becomes "755". The longest mode in
        // use, "120777", fits the 8 bytes with its NUL.
        std::snprintf(mode, sizeof mode, "%o", e.mode);
        argv.push_back(mode);
        argv.push_back(e.contents);
    }
    auto r = testing_support::run_process(argv);
    if (r.exit_code != 0) throw std::runtime_error("making a zip failed: " + r.err);
}

LocalHttps::LocalHttps(const std::filesystem::path& work_dir) {
    std::filesystem::create_directories(work_dir);
    server_ = std::make_unique<testing_support::HttpsServer>(work_dir);
    // This needs the certificate path, so the server has to exist first. On destruction the order
    // is reversed: the setting goes before the server does.
    ca_bundle_ = std::make_unique<testing_support::ScopedEnv>("CURL_CA_BUNDLE", server_->cert_file().string());
}

}  // namespace update_testing
