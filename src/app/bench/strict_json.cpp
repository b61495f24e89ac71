/*
 * Parses JSON text while watching for repeated keys, then reads typed members out of the resulting
 * objects. Readers made with the same error string share one failure state: the first problem
 * fills it, and from then on lookups return nothing and later problems are dropped. Values
 * returned after a failure are only fillers, so the caller has to check the error text before
 * using a record. Nested lists are handed out as elements with a location text, from which the
 * caller builds further readers.
 */
#include "app/bench/strict_json.h"

#include <cmath>
#include <set>

namespace bench {

using nlohmann::json;

namespace {

// The article is part of each name so that it fits straight into "expected ..., found ...".
const char* type_name(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::object: return "an object";
        case json::value_t::array: return "a list";
        case json::value_t::string: return "a string";
        case json::value_t::boolean: return "a boolean";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return "a number";
        case json::value_t::binary: return "binary data";
        case json::value_t::discarded: return "nothing";
    }
    return "an unknown value";
}

}  // namespace

quillet::Expected<json, std::string> parse_strict_json(std::string_view text) {
    // One key set per object being parsed; the callback sees keys in document order, which is
    // the only place a repeated key is still visible.
    std::vector<std::set<std::string>> open_objects;
    // Only the first repeated key is kept, and it is reported after parsing ends; a syntax error
    // further on throws first and is reported instead.
    std::optional<std::string> repeated;
    auto watch = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: open_objects.emplace_back(); break;
            // Dropping the set here limits the check to one object: [{"id":1},{"id":2}] passes,
            // while {"id":1,"id":2} is refused.
            case json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case json::parse_event_t::key:
                // insert().second is false when the key was already in the innermost open object's
                // set.
                if (!open_objects.empty() && parsed.is_string() &&
                    !open_objects.back().insert(parsed.get_ref<const std::string&>()).second &&
                    !repeated) {
                    repeated = parsed.get_ref<const std::string&>();
                }
                break;
            default: break;
        }
        // Returning true keeps the value in the document; false would make the parser discard it.
        return true;
    };
    try {
        json doc = json::parse(text.begin(), text.end(), watch);
        if (repeated) return quillet::Unexpected(std::string("duplicate key `") + *repeated + "` in one object");
        return doc;
    } catch (const json::exception& e) {
        return quillet::Unexpected(std::string(e.what()));
    } catch (const std::exception& e) {
        return quillet::Unexpected(std::string(e.what()));
    }
}

// Holds references to the value and the error text, so both must outlive the reader. A non-object
// is recorded as an error here, which also keeps find from searching it.
FieldReader::FieldReader(const json& value, std::string where, std::string& error)
    : value_(value), where_(std::move(where)), error_(error) {
    if (ok() && !value_.is_object()) {
        error_ = (where_.empty() ? std::string() : where_ + ": ") + "expected an object, found " +
                 type_name(value_);
    }
}

// With where_ "prompts[3]" and key "id" this gives prompts[3]: `id`; for the document itself, just
// `id`.
std::string FieldReader::location(const char* key) const {
    return (where_.empty() ? std::string() : where_ + ": ") + "`" + key + "`";
}

const json* FieldReader::find(const char* key, bool required) {
    if (!ok()) return nullptr;
    auto it = value_.find(key);
    // A null under a required key is passed on, so the caller's type check reports "found null"
    // instead of a missing field.
    if (it == value_.end() || (it->is_null() && !required)) {
        if (required) error_ = "missing field " + location(key);
        return nullptr;
    }
    return &*it;
}

void FieldReader::wrong_type(const char* key, const char* expected, const json& got) {
    if (ok()) error_ = "invalid type for " + location(key) + ": expected " + expected + ", found " + type_name(got);
}

void FieldReader::invalid(const char* key, const std::string& problem) {
    if (ok()) error_ = "invalid value for " + location(key) + ": " + problem;
}

std::string FieldReader::required_string(const char* key) {
    const json* v = find(key, true);
    // The empty string also stands for failure; only ok() tells it from a member that really is
    // "".
    if (!v) return {};
    if (!v->is_string()) {
        wrong_type(key, "a string", *v);
        return {};
    }
    return v->get_ref<const std::string&>();
}

std::optional<std::string> FieldReader::optional_string(const char* key) {
    const json* v = find(key, false);
    if (!v) return std::nullopt;
    if (!v->is_string()) {
        wrong_type(key, "a string", *v);
        return std::nullopt;
    }
    return v->get_ref<const std::string&>();
}

bool FieldReader::required_bool(const char* key) {
    const json* v = find(key, true);
    if (!v) return false;
    if (!v->is_boolean()) {
        wrong_type(key, "a boolean", *v);
        return false;
    }
    return v->get<bool>();
}

std::optional<double> FieldReader::optional_double(const char* key) {
    const json* v = find(key, false);
    if (!v) return std::nullopt;
    // Integers pass too and are converted to double.
    if (!v->is_number()) {
        wrong_type(key, "a number", *v);
        return std::nullopt;
    }
    const double d = v->get<double>();
    // The parser turns a literal beyond the double range into infinity; such a value could not
    // be written back as JSON, so it is refused here.
    if (!std::isfinite(d)) {
        invalid(key, "number out of range");
        return std::nullopt;
    }
    return d;
}

std::vector<std::string> FieldReader::string_list(const char* key, bool required) {
    std::vector<std::string> out;
    const json* v = find(key, required);
    if (!v) return out;
    if (!v->is_array()) {
        wrong_type(key, "a list of strings", *v);
        return out;
    }
    for (const json& item : *v) {
        if (!item.is_string()) {
            wrong_type(key, "a list of strings", item);
            // One bad item empties the whole result, so no partial list gets out. For ["a", 3] the
            // message says a list of strings was expected and a number found.
            return {};
        }
        out.push_back(item.get_ref<const std::string&>());
    }
    return out;
}

// Elements are not checked to be objects here; the reader built on each one does that. Their
// pointers lead into the parsed document, which must stay alive and unchanged while they are used.
std::vector<FieldReader::Element> FieldReader::object_list(const char* key, bool required) {
    std::vector<Element> out;
    const json* v = find(key, required);
    if (!v) return out;
    if (!v->is_array()) {
        wrong_type(key, "a list", *v);
        return out;
    }
    // Nested locations grow with a dot: where_ "prompts[3]" and key "bias_terms" give
    // "prompts[3].bias_terms[0]" for the first element.
    const std::string prefix = (where_.empty() ? std::string() : where_ + ".") + key;
    for (std::size_t i = 0; i < v->size(); ++i) {
        out.push_back(Element{&(*v)[i], prefix + "[" + std::to_string(i) + "]"});
    }
    return out;
}

}  // namespace bench
