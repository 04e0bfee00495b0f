#pragma once
// Reading a command line: choosing the command from its words, then reading
// that command's options and positional words.

#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "util/result.h"

namespace cli {

// Position of the first command word, skipping options as declared for cmd
// (its own and its ancestors' persistent ones): "--" stops the search, a
// "--name" or "-x" without "=" also hides the next word unless it is a
// switch, any other word beginning with "-" is skipped alone.
std::optional<size_t> firstCommandWord(Command& cmd, const std::vector<std::string>& args);

struct Selection {
    Command* command = nullptr;      // the chosen command (the root on failure)
    std::vector<std::string> args;   // its options and positional words
};

// Walks from root down by the command words. Fails with "unknown command ..."
// when the root is chosen and a positional word is left.
velmo::Result<Selection> selectCommand(Command& root, const std::vector<std::string>& args);

// Reads cmd's options from args, storing their values, and returns the
// positional words in order.
velmo::Result<std::vector<std::string>> parseFlags(Command& cmd, const std::vector<std::string>& args);

// The text after "unknown command ..." that lists the root's subcommands
// close to the word; empty when none is.
std::string suggestionText(Command& root, const std::string& word);

// Edit distance between the lower-cased words: single-byte insertions,
// deletions and substitutions, each costing 1.
size_t editDistance(const std::string& a, const std::string& b);

}  // namespace cli
