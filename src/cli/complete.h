#pragma once
// Shell completion: the `completion` command with one script per shell, and
// the hidden request command the scripts call back for candidates.

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"

namespace cli {

inline constexpr const char* kCompleteRequest = "__complete";
inline constexpr const char* kCompleteRequestNoDesc = "__completeNoDesc";

// How the shell should treat the candidates: bits whose sum is sent as
// ":<sum>" on the last line.
inline constexpr int kDirectiveError = 1;       // nothing to offer, not even file names
inline constexpr int kDirectiveNoSpace = 2;     // do not add a space after the candidate
inline constexpr int kDirectiveNoFileComp = 4;  // do not fall back to file names

// Adds `completion` with its bash, zsh, fish and powershell subcommands.
void addCompletionCommand(Command& root);

// The hidden request command; `invokedAs` is the word that called it, which
// decides whether descriptions are sent.
std::unique_ptr<Command> newCompletionRequestCommand(const std::string& invokedAs);

// Writes the candidates for the partial command line `words` (its last word
// is the one being completed) and the directive line.
void writeCandidates(Command& root, const std::vector<std::string>& words, bool descriptions,
                     std::ostream& out);

// The scripts. `program` is the root's name, which the script registers for
// and calls back.
std::string bashScript(const std::string& program, bool descriptions);
std::string zshScript(const std::string& program, bool descriptions);
std::string fishScript(const std::string& program, bool descriptions);
std::string powershellScript(const std::string& program, bool descriptions);

}  // namespace cli
