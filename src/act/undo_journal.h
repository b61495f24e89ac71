// A record of executed actions that "undo that" would walk back, shared by every executor of a
// session so that the last action is found whichever executor ran it.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace voice_act {

struct UndoEntry {
    std::string action;
    std::optional<std::string> target_id;
};

class UndoJournal {
public:
    void record(UndoEntry entry);
    // The most recent entry, removed from the journal; nothing when it is empty.
    std::optional<UndoEntry> pop_last();
    std::vector<UndoEntry> entries() const;
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::vector<UndoEntry> entries_;
};

}  // namespace voice_act
