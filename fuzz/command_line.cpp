// Command selection and option parsing over the program's real command
// tree, handlers never run. The input is a command line with its words
// separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/help.h"
#include "cli/parse.h"
#include "cmd/root.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.emplace_back();
        } else {
            words.back() += static_cast<char>(data[i]);
        }
    }
    if (size == 0) words.clear();

    auto root = cmd::newRootCommand();
    (void)cli::firstCommandWord(*root, words);
    auto selected = cli::selectCommand(*root, words);
    if (!selected) {
        if (!words.empty()) (void)cli::suggestionText(*root, words.front());
        return 0;
    }
    auto positional = cli::parseFlags(*selected->command, selected->args);
    (void)cli::helpText(*selected->command);
    (void)cli::usageText(*selected->command);
    return 0;
}
