/*
 * Cuts text into lines, classifies them, and builds on both steps to rewrite a file around the
 * lines it does not know. The views from split_lines and parse_line point into the caller's text,
 * so that text must outlive them. The two file functions pass the work to the platform layer and
 * reduce its errors to their message.
 */
#include "app/settings/key_value_file.h"

#include "base/utf8.h"
#include "platform/text_file.h"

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
        // Without end > start, text that begins with a line feed would read before its first
        // character.
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = nl + 1;
    }
    return lines;
}

ParsedLine parse_line(std::string_view line) {
    std::string_view t = quillet::utf8::trim(line);
    if (t.empty() || t.front() == '#') return {};
    // The first "=" divides the line: "a = b = c" gives key "a" and value "b = c".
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
        // keys.size() stands for "no known key", so comments, malformed lines and unknown keys
        // take the copying branch below.
        std::size_t known = keys.size();
        if (p.kind == LineKind::Pair) {
            for (std::size_t i = 0; i < keys.size(); ++i) {
                if (p.key == keys[i]) known = i;
            }
        }
        if (known == keys.size()) {
            out.append(line);
            // The carriage return was cut off by split_lines, so a copied line that ended in CR LF
            // now ends in LF alone.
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
    auto text = platform::read_text_file(path);
    if (text) return std::optional<std::string>(std::move(*text));
    // A missing file is a success holding no text, so callers test the result first and the
    // optional second.
    if (text.error().not_found) return std::optional<std::string>();
    return quillet::Unexpected(std::move(text.error().message));
}

quillet::Expected<void, std::string> write_text_file(const fs::path& path, std::string_view content) {
    return platform::write_file(path, content);
}

}  // namespace settings::kv
