#include "app/settings/key_value_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/utf8.h"

namespace settings::kv {
namespace fs = std::filesystem;

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::size_t end = nl;
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = nl + 1;
    }
    return lines;
}

ParsedLine parse_line(std::string_view line) {
    std::string_view t = quillet::utf8::trim(line);
    if (t.empty() || t.front() == '#') return {};
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return {LineKind::NoEquals, {}, {}};
    return {LineKind::Pair, quillet::utf8::trim(t.substr(0, eq)), quillet::utf8::trim(t.substr(eq + 1))};
}

std::string rewrite_in_place(std::string_view present, const std::vector<std::string>& keys,
                             const std::function<std::string(std::size_t)>& value_of, std::string_view header) {
    auto canonical = [&](std::size_t i) { return keys[i] + " = " + value_of(i) + "\n"; };
    std::string out;
    if (quillet::utf8::trim(present).empty()) {
        out = header;
        for (std::size_t i = 0; i < keys.size(); ++i) out += canonical(i);
        return out;
    }
    std::vector<bool> written(keys.size(), false);
    for (std::string_view line : split_lines(present)) {
        ParsedLine p = parse_line(line);
        std::size_t known = keys.size();
        if (p.kind == LineKind::Pair) {
            for (std::size_t i = 0; i < keys.size(); ++i) {
                if (p.key == keys[i]) known = i;
            }
        }
        if (known == keys.size()) {
            out.append(line);
            out += '\n';
        } else {
            out += canonical(known);
            written[known] = true;
        }
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!written[i]) out += canonical(i);
    }
    return out;
}

quillet::Expected<std::optional<std::string>, std::string> read_text_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return quillet::Unexpected(std::string(std::strerror(errno)));
    }
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string msg = std::strerror(errno);
            ::close(fd);
            return quillet::Unexpected(msg);
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!quillet::utf8::is_valid(text)) return quillet::Unexpected(std::string("stream did not contain valid UTF-8"));
    return std::optional<std::string>(std::move(text));
}

quillet::Expected<void, std::string> write_text_file(const fs::path& path, std::string_view content) {
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) return quillet::Unexpected(ec.message());
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return quillet::Unexpected(std::string(std::strerror(errno)));
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string msg = std::strerror(errno);
            ::close(fd);
            return quillet::Unexpected(msg);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return quillet::Unexpected(std::string(std::strerror(errno)));
    return {};
}

}  // namespace settings::kv
