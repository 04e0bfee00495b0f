#include "cli/command.h"

#include <algorithm>

namespace cli {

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

std::string Command::name() const {
    auto sp = use.find(' ');
    return sp == std::string::npos ? use : use.substr(0, sp);
}

std::string Command::path() const {
    if (parent_ == nullptr) return name();
    return parent_->path() + " " + name();
}

Command* Command::root() {
    Command* c = this;
    while (c->parent_ != nullptr) c = c->parent_;
    return c;
}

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

bool Command::isListed() const {
    if (hidden || isHelpCommand_) return false;
    return static_cast<bool>(handler) || hasListedChildren();
}

std::unique_ptr<Command> Command::remove(Command& child) {
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (it->get() == &child) {
            std::unique_ptr<Command> out = std::move(*it);
            children_.erase(it);
            out->parent_ = nullptr;
            return out;
        }
    }
    return nullptr;
}

Command& Command::add(std::unique_ptr<Command> child) {
    child->parent_ = this;
    children_.push_back(std::move(child));
    return *children_.back();
}

Command& Command::add(std::string u, std::string s, std::string l) {
    return add(std::make_unique<Command>(std::move(u), std::move(s), std::move(l)));
}

Flag& Command::addFlag(std::unique_ptr<Flag> f, bool persistent) {
    auto& list = persistent ? persistentFlags_ : localFlags_;
    list.push_back(std::move(f));
    return *list.back();
}

Flag& Command::flagSwitch(const std::string& n, char sh, bool* target, bool def, const std::string& usage,
                          bool persistent) {
    auto f = std::make_unique<Flag>();
    f->name = n;
    f->shorthand = sh;
    f->kind = FlagKind::Switch;
    f->usage = usage;
    f->switchValue = target;
    *target = def;
    f->defaultText = def ? "true" : "false";
    return addFlag(std::move(f), persistent);
}

Flag& Command::flagText(const std::string& n, char sh, std::string* target, const std::string& def,
                        const std::string& usage, bool persistent) {
    auto f = std::make_unique<Flag>();
    f->name = n;
    f->shorthand = sh;
    f->kind = FlagKind::Text;
    f->usage = usage;
    f->textValue = target;
    *target = def;
    f->defaultText = def;
    return addFlag(std::move(f), persistent);
}

Flag& Command::flagInt(const std::string& n, char sh, std::int64_t* target, std::int64_t def,
                       const std::string& usage, bool persistent) {
    auto f = std::make_unique<Flag>();
    f->name = n;
    f->shorthand = sh;
    f->kind = FlagKind::Integer;
    f->usage = usage;
    f->intValue = target;
    *target = def;
    f->defaultText = std::to_string(def);
    return addFlag(std::move(f), persistent);
}

Flag* Command::lookupFlag(const std::string& n, bool declaredOnly) {
    for (Command* c = this; c != nullptr; c = c->parent_) {
        if (c == this) {
            for (auto& f : localFlags_) {
                if (f->name == n) return f.get();
            }
        }
        for (auto& f : c->persistentFlags_) {
            if (f->name == n) return f.get();
        }
    }
    if (!declaredOnly && n == "help") return &helpFlag();
    return nullptr;
}

Flag* Command::lookupShorthand(char ch, bool declaredOnly) {
    if (ch == 0) return nullptr;
    for (Command* c = this; c != nullptr; c = c->parent_) {
        if (c == this) {
            for (auto& f : localFlags_) {
                if (f->shorthand == ch) return f.get();
            }
        }
        for (auto& f : c->persistentFlags_) {
            if (f->shorthand == ch) return f.get();
        }
    }
    if (!declaredOnly && ch == 'h' && lookupFlag("help", true) == nullptr) return &helpFlag();
    return nullptr;
}

namespace {

void sortByName(std::vector<Flag*>& flags) {
    std::stable_sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
}

bool containsName(const std::vector<Flag*>& flags, const std::string& name) {
    return std::any_of(flags.begin(), flags.end(), [&](const Flag* f) { return f->name == name; });
}

}  // namespace

std::vector<Flag*> Command::ownFlagSet() {
    std::vector<Flag*> out;
    for (auto& f : localFlags_) out.push_back(f.get());
    for (auto& f : persistentFlags_) {
        if (!containsName(out, f->name)) out.push_back(f.get());
    }
    // A command that declares its own "help" keeps it; otherwise the
    // automatic one joins the table.
    if (!containsName(out, "help") && lookupFlag("help", true) == nullptr) out.push_back(&helpFlag());
    sortByName(out);
    return out;
}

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
