// Reading the bench corpus files: a JSON parse that refuses a key repeated within one object
// (nlohmann::json would silently keep the last one), and a field reader that turns the usual
// shape problems (missing key, wrong type) into one error text naming where it happened.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"

namespace bench {

// The parsed document, or the parser's message. Never throws.
quillet::Expected<nlohmann::json, std::string> parse_strict_json(std::string_view text);

// Reads the members of one JSON object. The first problem is recorded in the shared error text
// and every later read is skipped, so a whole record can be read straight through and checked
// once at the end. JSON null for an optional key counts as absent.
class FieldReader {
public:
    // `where` names the object in messages ("prompts[3]"); empty for the document itself.
    FieldReader(const nlohmann::json& value, std::string where, std::string& error);

    bool ok() const { return error_.empty(); }

    std::string required_string(const char* key);
    std::optional<std::string> optional_string(const char* key);
    bool required_bool(const char* key);
    std::optional<double> optional_double(const char* key);
    std::vector<std::string> string_list(const char* key, bool required);
    // The elements of a list of objects, each with the location text for its own reader.
    struct Element {
        const nlohmann::json* value;
        std::string where;
    };
    std::vector<Element> object_list(const char* key, bool required);

    // Records a problem with the value under `key` (for checks the reader cannot know, like
    // an enumeration's allowed words).
    void invalid(const char* key, const std::string& problem);

private:
    // The value under `key`, nullptr when absent (or null). Records "missing field" when required.
    const nlohmann::json* find(const char* key, bool required);
    void wrong_type(const char* key, const char* expected, const nlohmann::json& got);
    std::string location(const char* key) const;

    const nlohmann::json& value_;
    std::string where_;
    std::string& error_;
};

}  // namespace bench
