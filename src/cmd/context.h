#pragma once
// What every handler of this program gets besides the framework's
// invocation: the root's options, written by the root's flags while parsing;
// and the one place where a handler's error becomes the run's report.

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "cli/command.h"
#include "util/result.h"

namespace cmd {

struct RootOptions {
    bool version = false;        // --version, -v
    bool noUpdateCheck = false;  // --no-update-check
    std::string proxy;           // --proxy (hidden): the gateway client's ProxyURL
};

// What a handler hands back: the exit status of a run that went through
// (0, or `update`'s package manager's own status), or the error that ends
// the run.
using Outcome = velmo::Result<int>;

// A handler of this program without the root's options, and one with them.
using PlainHandler = std::function<Outcome(const cli::Invocation&)>;
using Handler = std::function<Outcome(const cli::Invocation&, const RootOptions&)>;

// The framework's handler for one of this program's: a failed run prints its
// error's message and a line feed on standard error and ends with status 1.
inline cli::Handler reporting(PlainHandler handler) {
    return [handler = std::move(handler)](const cli::Invocation& inv) {
        Outcome outcome = handler(inv);
        if (outcome) return *outcome;
        inv.err << outcome.error().message() << "\n";
        return 1;
    };
}

// Holds the root's options for the whole tree. The root declares its flags
// on options(); bind() makes a framework handler that passes them on.
class Context {
public:
    Context() : options_(std::make_shared<RootOptions>()) {}

    RootOptions& options() const { return *options_; }

    cli::Handler bind(Handler handler) const {
        return reporting([options = options_, handler = std::move(handler)](const cli::Invocation& inv) {
            return handler(inv, *options);
        });
    }

private:
    std::shared_ptr<RootOptions> options_;
};

}  // namespace cmd
