/*
 * Reads the bias terms one by one, each through its own FieldReader, and returns an empty list at
 * the first bad one, leaving the reason in the shared error.
 */
#include "app/bench/bias_terms.h"

namespace bench {

std::vector<BiasTermEntry> read_bias_terms(FieldReader& r, bool required, std::string& error) {
    std::vector<BiasTermEntry> out;
    for (const auto& element : r.object_list("bias_terms", required)) {
        FieldReader term(*element.value, element.where, error);
        BiasTermEntry entry;
        entry.term = term.required_string("term");
        entry.kind = term.optional_string("kind");
        if (!term.ok()) return {};
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace bench
