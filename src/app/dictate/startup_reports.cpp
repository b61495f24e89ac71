/*
 * Writes the start-up notes to streams the caller passes in, and turns a dictionary that fails to
 * load into a message and an empty dictionary, so starting goes on.
 */
#include "app/dictate/startup_reports.h"

#include <iostream>

namespace dictate {

void print_platform_gaps(const compat::PlatformCaps& caps, std::ostream& out) {
    const auto gaps = caps.gaps();
    for (const auto& gap : gaps) out << "note: " << gap << '\n';
    if (!gaps.empty()) out << '\n';
    out << std::flush;
}

dictionary::Dictionary load_dictionary_reporting(std::ostream& out, std::ostream& err) {
    auto loaded = dictionary::load_or_seed_default();
    if (!loaded) {
        err << "[user dictionary unavailable: " << loaded.error().display() << " -- continuing without it]\n"
            << std::flush;
        return {};
    }
    // Warnings come with a dictionary that did load, so its entries are still used.
    for (const auto& warning : loaded->warnings) err << "dictionary warning: " << warning.display() << '\n';
    err << std::flush;
    // Looked up only for the message: an unresolved path changes the text shown, not the entries
    // returned.
    const auto path = dictionary::default_path();
    const std::string shown = path ? path->string() : "<unresolved>";
    // Either kind of entry is enough for the counts: no terms and two rules prints "0 term(s), 2
    // literal rule(s)".
    if (loaded->terms.empty() && loaded->rules.empty()) {
        out << "dictionary: " << shown << " has no entries yet -- edit it to add proper nouns or jargon\n";
    } else {
        out << "dictionary: " << loaded->terms.size() << " term(s), " << loaded->rules.size()
            << " literal rule(s) loaded from " << shown << '\n';
    }
    out << std::flush;
    return std::move(*loaded);
}

dictionary::Dictionary load_dictionary_reporting() { return load_dictionary_reporting(std::cout, std::cerr); }

}  // namespace dictate
