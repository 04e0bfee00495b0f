/*
 * Builds a tree of commands with their options and answers the lookups that parsing and help need.
 * A parent owns its children, and each child points back through parent_, which add sets and
 * remove clears. An option lookup tries the command's local list, then the persistent lists from
 * the command up to the root. The automatic help option stands outside both lists and steps in
 * only where no declared option takes its place.
 */
#include "cli/command.h"

#include <algorithm>

namespace cli {

// Compares text, which works because flagSwitch and flagInt write their defaults in one fixed
// form: false, or the digits of std::to_string.
bool Flag::defaultIsZero() const {
    switch (kind) {
        case FlagKind::Switch: return defaultText == "false";
        case FlagKind::Text: return defaultText.empty();
        case FlagKind::Integer: return defaultText == "0";
    }
    return false;
}

Command::Command(std::string u, std::string s, std::string l)
    : use(std::move(u)), shortText(std::move(s)), longText(std::move(l)) {
    helpFlag_.name = "help";
    helpFlag_.shorthand = 'h';
    helpFlag_.kind = FlagKind::Switch;
    // Points into this object, so the command must stay at one address; children do, being held by
    // unique_ptr.
    helpFlag_.switchValue = &helpFlagValue_;
    helpFlag_.defaultText = "false";
}

Flag& Command::helpFlag() {
    // The name comes from use, which a caller may still change after
    // construction, so the help text is settled on each use.
    helpFlag_.usage = "help for " + name();
    return helpFlag_;
}

std::string Command::fullLongText() { return composeLongText ? composeLongText(*this) : longText; }

// The first word of use: "search KEYWORD" gives "search".
std::string Command::name() const {
    auto sp = use.find(' ');
    return sp == std::string::npos ? use : use.substr(0, sp);
}

// Recurses to the root first, so a child "list" of root "app" gives "app list".
std::string Command::path() const {
    if (parent_ == nullptr) return name();
    return parent_->path() + " " + name();
}

Command* Command::root() {
    Command* c = this;
    while (c->parent_ != nullptr) c = c->parent_;
    return c;
}

// All names are tried before any alias, so a child's name wins over the same alias on an earlier
// sibling.
Command* Command::findChild(const std::string& n) const {
    for (const auto& c : children_) {
        if (c->name() == n) return c.get();
    }
    for (const auto& c : children_) {
        if (std::find(c->aliases.begin(), c->aliases.end(), n) != c->aliases.end()) return c.get();
    }
    return nullptr;
}

bool Command::hasListedChildren() const {
    return std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c->isListed(); });
}

// Recurses with hasListedChildren: a group without a handler is listed only while something below
// it is, and a hidden child does not count.
bool Command::isListed() const {
    if (hidden || isHelpCommand_) return false;
    return static_cast<bool>(handler) || hasListedChildren();
}

// Looks at direct children only and hands ownership to the caller; dropping the result destroys
// the command with its subtree.
std::unique_ptr<Command> Command::remove(Command& child) {
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (it->get() == &child) {
            // Taken out before the erase, which would otherwise destroy the command.
            std::unique_ptr<Command> out = std::move(*it);
            children_.erase(it);
            out->parent_ = nullptr;
            return out;
        }
    }
    return nullptr;
}

// The returned reference survives later additions: a growing vector moves the pointers, not the
// commands.
Command& Command::add(std::unique_ptr<Command> child) {
    child->parent_ = this;
    children_.push_back(std::move(child));
    return *children_.back();
}

Command& Command::add(std::string u, std::string s, std::string l) {
    return add(std::make_unique<Command>(std::move(u), std::move(s), std::move(l)));
}

// Leaves the value pointer unset; the flagSwitch, flagText and flagInt wrappers fill in the one
// that fits the kind.
Flag& Command::addFlag(const std::string& n, char sh, FlagKind kind, const std::string& usage,
                       std::string defaultText, bool persistent) {
    auto f = std::make_unique<Flag>();
    f->name = n;
    f->shorthand = sh;
    f->kind = kind;
    f->usage = usage;
    f->defaultText = std::move(defaultText);
    auto& list = persistent ? persistentFlags_ : localFlags_;
    list.push_back(std::move(f));
    return *list.back();
}

// The target is kept as a raw pointer, so it must outlive the option. It receives the default at
// once and thus holds a value even when the option is never given.
Flag& Command::flagSwitch(const std::string& n, char sh, bool* target, bool def, const std::string& usage,
                          bool persistent) {
    Flag& f = addFlag(n, sh, FlagKind::Switch, usage, def ? "true" : "false", persistent);
    f.switchValue = target;
    *target = def;
    return f;
}

Flag& Command::flagText(const std::string& n, char sh, std::string* target, const std::string& def,
                        const std::string& usage, bool persistent) {
    Flag& f = addFlag(n, sh, FlagKind::Text, usage, def, persistent);
    f.textValue = target;
    *target = def;
    return f;
}

Flag& Command::flagInt(const std::string& n, char sh, std::int64_t* target, std::int64_t def,
                       const std::string& usage, bool persistent) {
    Flag& f = addFlag(n, sh, FlagKind::Integer, usage, std::to_string(def), persistent);
    f.intValue = target;
    *target = def;
    return f;
}

namespace {

// The first declared option of cmd that matches: its local ones first, then
// the persistent ones of cmd and of each command above it, nearest first.
template <typename Matches>
Flag* findDeclared(const Command& cmd, Matches matches) {
    for (const auto& f : cmd.localFlags()) {
        if (matches(*f)) return f.get();
    }
    for (const Command* c = &cmd; c != nullptr; c = c->parent()) {
        for (const auto& f : c->persistentFlags()) {
            if (matches(*f)) return f.get();
        }
    }
    return nullptr;
}

void sortByName(std::vector<Flag*>& flags) {
    std::stable_sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
}

bool containsName(const std::vector<Flag*>& flags, const std::string& name) {
    return std::any_of(flags.begin(), flags.end(), [&](const Flag* f) { return f->name == name; });
}

}  // namespace

Flag* Command::lookupFlag(const std::string& n, bool declaredOnly) {
    if (Flag* f = findDeclared(*this, [&n](const Flag& flag) { return flag.name == n; })) return f;
    if (!declaredOnly && n == "help") return &helpFlag();
    return nullptr;
}

Flag* Command::lookupShorthand(char ch, bool declaredOnly) {
    // Zero stands for no shorthand and would otherwise match the first option declared without
    // one.
    if (ch == 0) return nullptr;
    if (Flag* f = findDeclared(*this, [ch](const Flag& flag) { return flag.shorthand == ch; })) return f;
    // A declared "help" also takes away the automatic -h, even when it has no shorthand itself.
    if (!declaredOnly && ch == 'h' && lookupFlag("help", true) == nullptr) return &helpFlag();
    return nullptr;
}

std::vector<Flag*> Command::ownFlagSet() {
    std::vector<Flag*> out;
    for (auto& f : localFlags_) out.push_back(f.get());
    for (auto& f : persistentFlags_) {
        // A local option hides a persistent one of the same name, in line with the order of
        // findDeclared.
        if (!containsName(out, f->name)) out.push_back(f.get());
    }
    // A command that declares its own "help" keeps it; otherwise the
    // automatic one joins the table.
    if (!containsName(out, "help") && lookupFlag("help", true) == nullptr) out.push_back(&helpFlag());
    sortByName(out);
    return out;
}

// Walks from the nearest parent upwards, so when the parent and the root both declare "output",
// the parent's is kept, and one in the command's own set hides both.
std::vector<Flag*> Command::inheritedFlagSet() {
    std::vector<Flag*> own = ownFlagSet();
    std::vector<Flag*> out;
    for (Command* c = parent_; c != nullptr; c = c->parent_) {
        for (auto& f : c->persistentFlags_) {
            if (!containsName(own, f->name) && !containsName(out, f->name)) out.push_back(f.get());
        }
    }
    sortByName(out);
    return out;
}

}  // namespace cli
