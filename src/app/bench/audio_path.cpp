#include "app/bench/audio_path.h"

#include <optional>
#include <string_view>
#include <vector>

#include "base/utf8.h"

namespace bench {

namespace {

// The path's components: a leading "/" is one component, empty parts and "." after the start
// are dropped (a trailing or doubled separator changes nothing), a leading "." is kept. This is
// lexical only; ".." and symbolic links are left alone.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    if (!path.empty() && path[0] == '/') {
        out.emplace_back("/");
        pos = 1;
    }
    bool at_start = true;
    while (pos <= path.size()) {
        const std::size_t end = std::min(path.find('/', pos), path.size());
        const std::string_view part(path.data() + pos, end - pos);
        if (!part.empty() && !(part == "." && !(at_start && out.empty()))) out.emplace_back(part);
        at_start = false;
        pos = end + 1;
    }
    return out;
}

// The manifest's folder as components; nullopt when the path has no parent (empty, or only
// the root), which stands for ".". A bare file name has the empty folder as its parent.
std::optional<std::vector<std::string>> parent_components(const std::string& path) {
    std::vector<std::string> parts = components(path);
    if (parts.empty() || parts.back() == "/") return std::nullopt;
    parts.pop_back();
    return parts;
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty() || (!name.empty() && name[0] == '/')) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string join_components(const std::vector<std::string>& parts, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < parts.size(); ++i) {
        if (!out.empty() && out.back() != '/') out += "/";
        out += parts[i];
    }
    return out;
}

}  // namespace

std::string relative_audio_path(const std::filesystem::path& audio_dir, const std::filesystem::path& manifest_path,
                                const std::filesystem::path& file_name) {
    const std::vector<std::string> base = parent_components(manifest_path.native()).value_or(std::vector<std::string>{"."});
    const std::vector<std::string> audio = components(audio_dir.native());
    bool under_base = base.size() <= audio.size();
    for (std::size_t i = 0; under_base && i < base.size(); ++i) under_base = base[i] == audio[i];

    const std::string joined = under_base ? join(join_components(audio, base.size()), file_name.native())
                                          : join(audio_dir.native(), file_name.native());
    std::string text = quillet::utf8::encode(quillet::utf8::decode(joined));
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

}  // namespace bench
