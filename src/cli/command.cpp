#include "cli/command.h"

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
    : use(std::move(u)), shortText(std::move(s)), longText(std::move(l)) {}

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

Flag* Command::lookupFlag(const std::string& n) {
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
    return nullptr;
}

Flag* Command::lookupShorthand(char ch) {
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
    return nullptr;
}

}  // namespace cli
