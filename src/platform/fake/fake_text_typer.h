// Records the texts the policy typed (after the same checks as a real backend), or fails on
// request.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/text_typer.h"

namespace platform {

class FakeTextTyper : public TextTyper {
public:
    quillet::Result<TypedText> type_text(std::string_view utf8) override {
        auto checked = typable_code_points(utf8);
        if (!checked) return quillet::fail(std::move(checked).error());
        if (fail) return quillet::fail(*fail);
        typed.emplace_back(utf8);
        return TypedText{checked->size(), notice};
    }

    std::vector<std::string> typed;
    std::optional<std::string> fail;
    std::string notice;  // given back with every text typed
};

}  // namespace platform
