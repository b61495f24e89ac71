#include "app/diagnostics/scrub.h"

#include <utf8proc.h>

#include <cstring>

#include "base/utf8.h"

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

bool is_alnum_cp(int32_t cp) { return cp >= 0 && quillet::utf8::is_alphanumeric(static_cast<char32_t>(cp)); }

// Whether the character ending just before byte `i` is a letter or digit.
bool alnum_before(std::string_view s, std::size_t i) {
    if (i == 0) return false;
    std::size_t p = i - 1;
    while (p > 0 && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80 && i - p < 4) --p;
    int32_t cp;
    if (p + next_char(s, p, &cp) != i) return false;
    return is_alnum_cp(cp);
}

bool alnum_at(std::string_view s, std::size_t i) {
    if (i >= s.size()) return false;
    int32_t cp;
    next_char(s, i, &cp);
    return is_alnum_cp(cp);
}

// The quotation marks a run can open with. Double marks ("..." and the curly pair) quote as
// they stand, an unterminated one running to the end of the text. Single marks double as
// apostrophes ("don't", "it’s"), so they open only where no letter or digit comes before, close
// only where none follows, and an unterminated one quotes nothing.
struct QuoteMark {
    std::string_view open;
    std::string_view close;
    bool single;
};
constexpr QuoteMark QUOTE_MARKS[] = {
    {"\"", "\"", false},
    {"\xE2\x80\x9C", "\xE2\x80\x9D", false},  // U+201C ... U+201D
    {"'", "'", true},
    {"\xE2\x80\x98", "\xE2\x80\x99", true},  // U+2018 ... U+2019
};

const QuoteMark* opening_at(std::string_view s, std::size_t i) {
    for (const QuoteMark& q : QUOTE_MARKS) {
        if (s.substr(i, q.open.size()) != q.open) continue;
        if (q.single && alnum_before(s, i)) return nullptr;
        return &q;
    }
    return nullptr;
}

template <class Sink>
void scrub_quotes(std::string_view s, Sink& sink) {
    std::size_t i = 0;
    while (i < s.size()) {
        const QuoteMark* q = opening_at(s, i);
        if (q == nullptr) {
            std::size_t j = s.find_first_of("\"'\xE2", i + 1);
            if (j == std::string_view::npos) j = s.size();
            sink.put(s.substr(i, j - i));
            i = j;
            continue;
        }
        // A quoted run: up to the next closing mark not escaped by a backslash.
        std::size_t start = i + q->open.size(), k = start, chars = 0;
        bool closed = false;
        while (k < s.size()) {
            if (s.substr(k, q->close.size()) == q->close &&
                !(q->single && alnum_at(s, k + q->close.size()))) {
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
        if (!closed && q->single) {
            sink.put(q->open);
            i = start;
            continue;
        }
        std::size_t end = closed ? k + q->close.size() : s.size();
        if (chars <= 8) {
            sink.put(s.substr(i, end - i));
        } else {
            sink.put(q->open);
            sink.put("<redacted ");
            put_number(sink, chars);
            sink.put(" chars>");
            sink.put(q->close);
        }
        i = end;
    }
}

bool keeps_in_email_piece(int32_t cp) { return cp == '@' || cp == '.' || is_alnum_cp(cp); }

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

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of a number written in groups ("4111 1111 1111 1111", "555-123-4567") that starts
// with the digit run [i, j): further runs of 3 to 6 digits, each after a single space or dash.
// Gives `j` when no group follows. A date ("2026-12-15") and a time ("12:30:45") have shorter
// groups or other separators and stay one short run each.
std::size_t grouped_number_end(std::string_view s, std::size_t i, std::size_t j, std::size_t& digits) {
    digits = j - i;
    std::size_t end = j;
    while (end + 1 < s.size() && (s[end] == ' ' || s[end] == '-') && is_digit(s[end + 1])) {
        std::size_t m = end + 1;
        while (m < s.size() && is_digit(s[m])) ++m;
        const std::size_t len = m - (end + 1);
        if (len < 3 || len > 6) break;
        digits += len;
        end = m;
    }
    return end;
}

template <class Sink>
void scrub_digits(std::string_view s, Sink& sink) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (!is_digit(s[i])) {
            std::size_t j = i;
            while (j < s.size() && !is_digit(s[j])) ++j;
            sink.put(s.substr(i, j - i));
            i = j;
            continue;
        }
        std::size_t j = i;
        while (j < s.size() && is_digit(s[j])) ++j;
        std::size_t digits = 0;
        const std::size_t end = grouped_number_end(s, i, j, digits);
        if (digits >= 7) {
            sink.put("<redacted-digits>");
            i = end;
        } else {
            sink.put(s.substr(i, j - i));
            i = j;
        }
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
