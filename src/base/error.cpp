/*
 * Keeps the chain flat, outermost first: an error added as a cause brings its own causes along
 * behind its message.
 */
#include "base/error.h"

namespace quillet {

Error Error::caused_by(std::string cause) && {
    causes_.push_back(std::move(cause));
    return std::move(*this);
}

Error Error::caused_by(const Error& cause) && {
    causes_.push_back(cause.message_);
    causes_.insert(causes_.end(), cause.causes_.begin(), cause.causes_.end());
    return std::move(*this);
}

// Error "a: b" in context "c" chains as "c: a: b", and the original stays unchanged.
Error Error::context(std::string outer) const& { return Error(std::move(outer)).caused_by(*this); }

std::string Error::chain() const {
    std::string out = message_;
    for (const auto& c : causes_) {
        out += ": ";
        out += c;
    }
    return out;
}

}  // namespace quillet
