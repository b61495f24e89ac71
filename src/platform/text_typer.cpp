/*
 * Checks a text in full before handing back its code points, so a refusal comes with no partial
 * list; validity is tested first, then length, then each character as line breaks are folded to a
 * line feed.
 */
#include "platform/text_typer.h"

#include <cstdio>

#include "base/utf8.h"

namespace platform {

namespace {

bool is_typable_control(char32_t cp) { return cp == U'\n' || cp == U'\t' || cp == U'\r'; }

// The ranges below 0x20 and from 0x7f to 0x9f; 0xa0, the no-break space, passes.
bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp < 0xa0); }

std::string code_point_name(char32_t cp) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
    return name;
}

}  // namespace

quillet::Result<std::vector<char32_t>> typable_code_points(std::string_view utf8) {
    if (!quillet::utf8::is_valid(utf8)) return quillet::fail("the text to type is not valid UTF-8");
    auto decoded = quillet::utf8::decode(utf8);
    // Counted before folding, so a CR LF pair uses two of the allowance.
    if (decoded.size() > MAX_TYPED_CODE_POINTS) {
        return quillet::fail("the text is " + std::to_string(decoded.size()) + " characters long; at most " +
                             std::to_string(MAX_TYPED_CODE_POINTS) + " are typed");
    }
    std::vector<char32_t> out;
    out.reserve(decoded.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        char32_t cp = decoded[i];
        if (is_control(cp) && !is_typable_control(cp)) {
            return quillet::fail("the text holds the control character " + code_point_name(cp) +
                                 ", which has no key to type");
        }
        // A CR before LF is dropped and the LF follows on the next pass; a lone CR becomes LF, so
        // "a\r\r\nb" gives a, LF, LF, b.
        if (cp == U'\r') {
            if (i + 1 < decoded.size() && decoded[i + 1] == U'\n') continue;
            cp = U'\n';
        }
        out.push_back(cp);
    }
    return out;
}

}  // namespace platform
