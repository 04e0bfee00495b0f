#pragma once
// What every handler of this program gets besides the framework's
// invocation: the root's options, written by the root's flags while parsing.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "cli/command.h"

namespace cmd {

struct RootOptions {
    bool version = false;        // --version, -v
    bool noUpdateCheck = false;  // --no-update-check
    std::string proxy;           // --proxy (hidden): the gateway client's ProxyURL
};

// A handler of this program: the invocation plus the root's options.
using Handler = std::function<int(const cli::Invocation&, const RootOptions&)>;

// Holds the root's options for the whole tree. The root declares its flags
// on options(); bind() makes a framework handler that passes them on.
class Context {
public:
    Context() : options_(std::make_shared<RootOptions>()) {}

    RootOptions& options() const { return *options_; }

    cli::Handler bind(Handler handler) const {
        return [options = options_, handler = std::move(handler)](const cli::Invocation& inv) {
            return handler(inv, *options);
        };
    }

private:
    std::shared_ptr<RootOptions> options_;
};

}  // namespace cmd
