// The one general error value: a message plus the chain of causes beneath it, printed as
// "outer: cause: inner". Module errors (DecodeError, ModelError, ...) keep their own fixed texts
// and become an Error when they cross into a command handler.
#pragma once

#include <string>
#include <vector>

#include "base/expected.h"

namespace quillet {

class Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}

    // Adds `cause` beneath everything already in the chain.
    Error caused_by(std::string cause) &&;
    Error caused_by(const Error& cause) &&;

    // Wraps this error as the cause of a new outer message.
    Error context(std::string outer) const&;

    const std::string& message() const { return message_; }
    const std::vector<std::string>& causes() const { return causes_; }

    // "message: cause1: cause2"
    std::string chain() const;

private:
    std::string message_;
    std::vector<std::string> causes_;
};

template <class T>
using Result = Expected<T, Error>;

inline Unexpected<Error> fail(std::string message) { return Unexpected<Error>(Error(std::move(message))); }
inline Unexpected<Error> fail(Error e) { return Unexpected<Error>(std::move(e)); }

}  // namespace quillet
