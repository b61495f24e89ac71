/*
 * Turns appcast text into a list of releases, or into one malformed-appcast error naming the first
 * problem found. parse_appcast runs the JSON parser with DuplicateKeyWatch listening through its
 * callback, then checks the watch's finding before looking at the resulting tree, because that
 * tree no longer shows repeated keys. It next checks the outer shape and passes each element of
 * `items` to read_item, which uses the two string helpers. Exceptions end inside parse_appcast, so
 * callers see failures only as an UpdateResult.
 */
#include "app/update/appcast.h"

#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace update {
namespace {

using nlohmann::json;

// nlohmann's reader keeps the last of two equal keys; a release entry saying two different
// things about its own address or signature must be refused instead, so repeated keys are
// watched for while parsing, in the top-level object and in each item.
class DuplicateKeyWatch {
public:
    // Follows the parser's nesting with a stack of frames: a start event pushes one, the matching
    // end pops it, and each key is recorded in the innermost. It returns true for each event
    // because false would make the parser discard that value from the tree.
    bool on_event(int /*depth*/, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: frames_.push_back({true, {}, {}}); break;
            case json::parse_event_t::array_start: frames_.push_back({false, {}, {}}); break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                if (!frames_.empty()) frames_.pop_back();
                break;
            case json::parse_event_t::key: {
                if (frames_.empty() || !parsed.is_string()) break;
                Frame& top = frames_.back();
                const std::string& key = parsed.get_ref<const std::string&>();
                // insert().second is false when this object already had the key. Only the first
                // repetition is kept for the message, and repeats in deeper objects pass
                // unreported.
                if (!top.keys.insert(key).second && watched() && !duplicate_)
                    duplicate_ = (frames_.size() == 1 ? "duplicate key `" + key + "` in the appcast"
                                                      : "duplicate key `" + key + "` in an appcast item");
                // Remembered so that, once a nested value opens its own frame, watched() can tell
                // which key it belongs to.
                top.last_key = key;
                break;
            }
            case json::parse_event_t::value: break;
        }
        return true;
    }

    const std::optional<std::string>& duplicate() const { return duplicate_; }

private:
    // One open object or array. `keys` and `last_key` stay empty for an array, since key events
    // arrive only inside objects.
    struct Frame {
        bool object;
        std::set<std::string> keys;
        std::string last_key;
    };

    // The top-level object, or an object directly inside its `items` array.
    bool watched() const {
        // In {"items": [{"url": ...}]} the url key arrives with three frames open: the outer
        // object with last_key "items", the array, then the item. An object nested in that item
        // would make four, so its keys are not watched; nor are those of an object under another
        // top-level key.
        if (frames_.size() == 1) return frames_[0].object;
        return frames_.size() == 3 && frames_[0].object && frames_[0].last_key == "items" && !frames_[1].object &&
               frames_[2].object;
    }

    std::vector<Frame> frames_;
    std::optional<std::string> duplicate_;
};

UpdateError malformed(std::string message) { return UpdateError::malformed_appcast(std::move(message)); }

// `where` prefixes the message with the item's position, as in "items[2]: missing field `url`". An
// explicit null fails the string test here, unlike in optional_string. An empty string passes.
UpdateResult<std::string> required_string(const json& item, const char* key, const std::string& where) {
    auto it = item.find(key);
    if (it == item.end()) return quillet::Unexpected(malformed(where + ": missing field `" + key + "`"));
    if (!it->is_string()) return quillet::Unexpected(malformed(where + ": field `" + key + "` must be a string"));
    return it->get<std::string>();
}

UpdateResult<std::optional<std::string>> optional_string(const json& item, const char* key, const std::string& where) {
    auto it = item.find(key);
    // An explicit null reads as absent, like a missing key.
    if (it == item.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return quillet::Unexpected(malformed(where + ": field `" + key + "` must be a string"));
    return std::optional<std::string>(it->get<std::string>());
}

// Stops at the first field that fails, so an item with several faults reports only one. `index`
// counts from zero and serves the messages alone.
UpdateResult<AppcastItem> read_item(const json& item, std::size_t index) {
    const std::string where = "items[" + std::to_string(index) + "]";
    if (!item.is_object()) return quillet::Unexpected(malformed(where + ": expected an object"));
    AppcastItem out;
    auto version = required_string(item, "version", where);
    if (!version) return quillet::Unexpected(version.error());
    auto url = required_string(item, "url", where);
    if (!url) return quillet::Unexpected(url.error());
    auto signature = required_string(item, "signature", where);
    if (!signature) return quillet::Unexpected(signature.error());
    auto length = item.find("length");
    if (length == item.end()) return quillet::Unexpected(malformed(where + ": missing field `length`"));
    // Non-negative integers are stored unsigned; negatives, fractions and numbers beyond 64 bits
    // are not.
    if (!length->is_number_unsigned())
        return quillet::Unexpected(malformed(where + ": field `length` must be an unsigned integer"));
    auto notes = optional_string(item, "notes", where);
    if (!notes) return quillet::Unexpected(notes.error());
    auto pub_date = optional_string(item, "pub_date", where);
    if (!pub_date) return quillet::Unexpected(pub_date.error());
    out.version = std::move(*version);
    out.url = std::move(*url);
    out.signature = std::move(*signature);
    // The type test above makes this conversion exact. 1000 gets here, while -1, 1000.0 and 1e3
    // have been refused.
    out.length = length->get<std::uint64_t>();
    out.notes = std::move(*notes);
    out.pub_date = std::move(*pub_date);
    return out;
}

}  // namespace

UpdateResult<std::vector<AppcastItem>> parse_appcast(std::string_view json_text) {
    try {
        DuplicateKeyWatch watch;
        // The lambda holds `watch` by reference, which is enough because the callback runs only
        // during this call. Bad syntax throws and is turned into an error by the handlers below.
        json doc = json::parse(
            json_text.begin(), json_text.end(),
            [&watch](int depth, json::parse_event_t event, json& parsed) { return watch.on_event(depth, event, parsed); });
        if (watch.duplicate()) return quillet::Unexpected(malformed(*watch.duplicate()));
        if (!doc.is_object()) return quillet::Unexpected(malformed("expected a JSON object"));
        auto items = doc.find("items");
        if (items == doc.end()) return quillet::Unexpected(malformed("missing field `items`"));
        if (!items->is_array()) return quillet::Unexpected(malformed("field `items` must be an array"));
        if (items->empty()) return quillet::Unexpected(malformed("appcast has no items"));
        std::vector<AppcastItem> out;
        out.reserve(items->size());
        for (std::size_t i = 0; i < items->size(); ++i) {
            // One bad item refuses the whole appcast; the items already read are dropped rather
            // than returned as a shorter list.
            auto item = read_item((*items)[i], i);
            if (!item) return quillet::Unexpected(item.error());
            out.push_back(std::move(*item));
        }
        return out;
    } catch (const json::exception& e) {
        return quillet::Unexpected(malformed(e.what()));
    } catch (const std::exception& e) {
        return quillet::Unexpected(malformed(e.what()));
    }
}

}  // namespace update
