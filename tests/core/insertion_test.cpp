/*
 * Checks the one-line text form of insertion errors: the variant's name with its payload in
 * brackets.
 */
#include "core/insertion.h"

#include <gtest/gtest.h>

namespace {

using voice_core::InsertionError;

TEST(InsertionError, DebugForm) {
    struct Case {
        const char* name;
        InsertionError error;
        const char* want;
    };
    // Message payloads are quoted and escaped, while the refusal reason is a bare name. In the raw
    // strings \n is a backslash and an n, so the real new line of the input must not reach the
    // output.
    const Case cases[] = {
        {"ax write", {InsertionError::AxWriteFailed{"no focused element"}}, R"(AxWriteFailed("no focused element"))"},
        {"clipboard", {InsertionError::ClipboardFailed{"owner lost"}}, R"(ClipboardFailed("owner lost"))"},
        {"typing", {InsertionError::TypingFailed{"no key code"}}, R"(TypingFailed("no key code"))"},
        {"refused", {InsertionError::Refused{voice_core::RefusalReason::SecureField}}, "Refused(SecureField)"},
        {"quotes and new lines stay one token", {InsertionError::ClipboardFailed{"say \"hi\"\n\\"}},
         R"(ClipboardFailed("say \"hi\"\n\\"))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.debug_string(), c.want);
    }
}

}  // namespace
