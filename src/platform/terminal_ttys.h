// The pseudo-terminals a terminal window's programs run on, and the mode each one's line
// discipline is in. A program asking for a password (sudo, ssh, passwd, `read -s`) turns echo off
// and keeps line-by-line input, which the terminal emulator itself never shows to the accessibility
// interface; the tty's mode is where it can be seen. The decision made from these reads lives in
// src/context.
//
// Reads only the process table and the ttys' modes, never their input or output. Every read is
// bounded (processes scanned, descriptors per process) and uses only what it opens itself, so any
// number of reads may run at once on any threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One tty a terminal's programs use, with the two mode flags that tell a password prompt.
struct TtyMode {
    std::string path;        // "/dev/pts/3"
    bool echo = true;        // typed characters are echoed back (ECHO)
    bool canonical = true;   // input is delivered a line at a time (ICANON)

    bool operator==(const TtyMode&) const = default;
};

// A tty that was found but whose mode could not be read, and why.
struct UnreadableTty {
    std::string path;
    std::string reason;  // "Permission denied", ...

    bool operator==(const UnreadableTty&) const = default;
};

struct TerminalTtysRead {
    std::vector<TtyMode> ttys;             // every tty found whose mode could be read
    std::vector<UnreadableTty> unreadable;  // found, but its mode could not be read
    // False when a bound cut the search short (too many processes or descriptors), or the process
    // table could not be read at all: a tty may then have been missed.
    bool complete = true;
    // Why nothing could be looked at (no such process, no /proc); empty otherwise.
    std::string failure;

    bool operator==(const TerminalTtysRead&) const = default;
};

class TerminalTtys {
public:
    virtual ~TerminalTtys() = default;
    // The ttys of the processes descended from the terminal process `pid` (its children, their
    // children, ...): their controlling ttys and the pseudo-terminals they hold open. The terminal
    // process's own controlling tty and standard streams are left out: they belong to whatever
    // started the terminal, not to the windows it draws.
    virtual TerminalTtysRead read(std::int64_t pid) = 0;
};

// Reads /proc and asks each pseudo-terminal for its mode (tcgetattr on a descriptor opened without
// becoming its controlling process).
std::shared_ptr<TerminalTtys> make_terminal_ttys();

}  // namespace platform
