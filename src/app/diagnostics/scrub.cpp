#include "app/diagnostics/scrub.h"

#include <utf8proc.h>

#include <cstring>

namespace diagnostics {
namespace {

// Where scrubbed text goes: a growing string, or a fixed buffer that drops what does not fit.
struct StringSink {
    std::string* s;
    void put(std::string_view v) { s->append(v); }
};
struct FixedSink {
    char* buf;
    std::size_t cap;
    std::size_t len = 0;
    void put(std::string_view v) {
        std::size_t n = v.size() < cap - len ? v.size() : cap - len;
        std::memcpy(buf + len, v.data(), n);
        len += n;
    }
};

// Decodes one code point at `i`; a malformed byte counts as one character of one byte.
std::size_t next_char(std::string_view s, std::size_t i, int32_t* cp) {
    utf8proc_int32_t c = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &c);
    if (n <= 0) {
        *cp = -1;
        return 1;
    }
    *cp = c;
    return static_cast<std::size_t>(n);
}

void put_number(auto& sink, std::size_t n) {
    char digits[24];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    char out[24];
    for (int j = 0; j < k; ++j) out[j] = digits[k - 1 - j];
    sink.put(std::string_view(out, static_cast<std::size_t>(k)));
}

template <class Sink>
void scrub_quotes(std::string_view s, Sink& sink) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '"') {
            std::size_t j = s.find('"', i);
            if (j == std::string_view::npos) j = s.size();
            sink.put(s.substr(i, j - i));
            i = j;
            continue;
        }
        // A quoted run: up to the next quotation mark not escaped by a backslash.
        std::size_t start = i + 1, k = start, chars = 0;
        bool closed = false;
        while (k < s.size()) {
            if (s[k] == '"') {
                closed = true;
                break;
            }
            int32_t cp;
            if (s[k] == '\\' && k + 1 < s.size()) {
                k += 1;
                chars += 1;
            }
            k += next_char(s, k, &cp);
            chars += 1;
        }
        std::size_t end = closed ? k + 1 : s.size();
        if (chars <= 8) {
            sink.put(s.substr(i, end - i));
        } else {
            sink.put("\"<redacted ");
            put_number(sink, chars);
            sink.put(" chars>\"");
        }
        i = end;
    }
}

bool keeps_in_email_piece(int32_t cp) {
    if (cp == '@' || cp == '.') return true;
    if (cp < 0) return false;
    switch (utf8proc_category(cp)) {
        case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
            return true;
        default:
            return false;
    }
}

bool looks_like_email(std::string_view piece) {
    // Trim every leading and trailing character that is not alphanumeric, '@' or '.'.
    std::size_t b = 0;
    while (b < piece.size()) {
        int32_t cp;
        std::size_t n = next_char(piece, b, &cp);
        if (keeps_in_email_piece(cp)) break;
        b += n;
    }
    std::size_t e = piece.size();
    while (e > b) {
        // Step back to the start of the previous character.
        std::size_t p = e - 1;
        while (p > b && (static_cast<unsigned char>(piece[p]) & 0xC0) == 0x80) --p;
        int32_t cp;
        std::size_t n = next_char(piece, p, &cp);
        if (p + n != e) {  // malformed tail byte: it is not alphanumeric
            e -= 1;
            continue;
        }
        if (keeps_in_email_piece(cp)) break;
        e = p;
    }
    std::string_view t = piece.substr(b, e - b);
    auto at = t.find('@');
    if (at == std::string_view::npos) return false;
    std::string_view domain = t.substr(at + 1);
    domain = domain.substr(0, domain.find('@'));
    return domain.find('.') != std::string_view::npos;
}

template <class Sink>
void scrub_emails(std::string_view s, Sink& sink) {
    std::size_t i = 0;
    while (true) {
        std::size_t sp = s.find(' ', i);
        std::string_view piece = s.substr(i, sp == std::string_view::npos ? std::string_view::npos : sp - i);
        sink.put(looks_like_email(piece) ? std::string_view("<redacted-email>") : piece);
        if (sp == std::string_view::npos) break;
        sink.put(" ");
        i = sp + 1;
    }
}

template <class Sink>
void scrub_digits(std::string_view s, Sink& sink) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] < '0' || s[i] > '9') {
            std::size_t j = i;
            while (j < s.size() && (s[j] < '0' || s[j] > '9')) ++j;
            sink.put(s.substr(i, j - i));
            i = j;
            continue;
        }
        std::size_t j = i;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
        sink.put(j - i >= 7 ? std::string_view("<redacted-digits>") : s.substr(i, j - i));
        i = j;
    }
}

}  // namespace

std::string scrub_sensitive(std::string_view text) {
    std::string a, b, c;
    StringSink sa{&a}, sb{&b}, sc{&c};
    scrub_quotes(text, sa);
    scrub_emails(a, sb);
    scrub_digits(b, sc);
    return c;
}

std::size_t scrub_sensitive_into(std::string_view text, char* out, std::size_t cap, char* scratch,
                                 std::size_t scratch_cap) {
    FixedSink s1{scratch, scratch_cap};
    scrub_quotes(text, s1);
    FixedSink s2{out, cap};
    scrub_emails(std::string_view(scratch, s1.len), s2);
    FixedSink s3{scratch, scratch_cap};
    scrub_digits(std::string_view(out, s2.len), s3);
    std::size_t n = s3.len < cap ? s3.len : cap;
    std::memcpy(out, scratch, n);
    return n;
}

}  // namespace diagnostics
