/*
 * Plays a dial-up service from data set beforehand, so that dialling, notification and hang-up can
 * run without a real connection. Dial records the request, then either returns the preset
 * immediate error or creates a connection and starts a thread that reports the preset outcome.
 * HangUp only starts a countdown, and GetStatus counts it down and finally removes the connection.
 * The maps and the dial record are shared with the notifier threads under one mutex, which is
 * released before a notifier is called.
 */
#include "platform/dialup_scripted.h"

namespace platform {

namespace {
constexpr uint32_t kNoSuchConnection = 6;
constexpr uint32_t kNoSuchEntry = 623;
}  // namespace

ScriptedDialUp::~ScriptedDialUp() {
    // Joined here while the mutex and the map the threads use still exist; a notifier that does
    // not return holds up destruction.
    for (std::thread& t : notifiers_) t.join();
}

void ScriptedDialUp::AddEntry(DialUpParams params) {
    std::lock_guard lock(mutex_);
    // std::move is only a cast here: the key is copied from params.entry before the assignment
    // moves the rest. An entry of the same name is replaced.
    entries_[params.entry] = std::move(params);
}

DialUpHandle ScriptedDialUp::AddForeignConnection(std::string entry) {
    std::lock_guard lock(mutex_);
    const DialUpHandle h = next_++;
    connections_[h] = Conn{std::move(entry), kDialUpConnected, -1};
    return h;
}

void ScriptedDialUp::SetDialOutcome(uint32_t immediate, uint32_t notified) {
    std::lock_guard lock(mutex_);
    immediate_ = immediate;
    notified_ = notified;
}

void ScriptedDialUp::SetErrorText(uint32_t error, std::string text) {
    std::lock_guard lock(mutex_);
    errorTexts_[error] = std::move(text);
}

std::vector<DialUpParams> ScriptedDialUp::Dialled() const {
    std::lock_guard lock(mutex_);
    return dialled_;
}

bool ScriptedDialUp::Exists(DialUpHandle handle) const {
    std::lock_guard lock(mutex_);
    return connections_.count(handle) != 0;
}

std::vector<std::string> ScriptedDialUp::Entries() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, params] : entries_) out.push_back(name);
    return out;
}

std::vector<DialUpConnection> ScriptedDialUp::Connections() {
    std::lock_guard lock(mutex_);
    std::vector<DialUpConnection> out;
    for (const auto& [h, c] : connections_) out.push_back({h, c.entry});
    return out;
}

uint32_t ScriptedDialUp::GetEntryParams(std::string_view entry, DialUpParams& out) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::string(entry));
    if (it == entries_.end()) return kNoSuchEntry;
    out = it->second;
    return 0;
}

uint32_t ScriptedDialUp::Dial(const DialUpParams& params, Notifier notifier, DialUpHandle& handle) {
    std::lock_guard lock(mutex_);
    dialled_.push_back(params);
    // A refused dial is still recorded, but makes no connection, leaves the handle alone and never
    // calls the notifier.
    if (immediate_ != 0) return immediate_;
    handle = next_++;
    connections_[handle] = Conn{params.entry, 0, -1};
    // Copied now, so a later SetDialOutcome does not change a dial already under way.
    const uint32_t error = notified_;
    const DialUpHandle h = handle;
    notifiers_.emplace_back([this, notifier = std::move(notifier), h, error] {
        if (error == 0) {
            {
                std::lock_guard inner(mutex_);
                auto it = connections_.find(h);
                if (it != connections_.end()) it->second.state = kDialUpConnected;
            }
            notifier(h, kDialUpConnected, 0);
        } else {
            // A failed dial keeps its connection, in state 0, until it is hung up and polled away.
            notifier(h, 0, error);
        }
    });
    return 0;
}

uint32_t ScriptedDialUp::HangUp(DialUpHandle handle) {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(handle);
    if (it == connections_.end()) return kNoSuchConnection;
    ++hangUps_;
    it->second.pollsLeft = hangUpPolls_.load();
    return 0;
}

uint32_t ScriptedDialUp::GetStatus(DialUpHandle handle, uint32_t& state) {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(handle);
    if (it == connections_.end()) return kNoSuchConnection;
    // With 3 polls set, three queries after HangUp still succeed (3, 2, 1) and the fourth removes
    // the connection. The -1 of a connection not hanging up matches neither test.
    if (it->second.pollsLeft == 0) {
        connections_.erase(it);
        return kNoSuchConnection;
    }
    if (it->second.pollsLeft > 0) --it->second.pollsLeft;
    state = it->second.state;
    return 0;
}

std::string ScriptedDialUp::ErrorText(uint32_t error) {
    std::lock_guard lock(mutex_);
    auto it = errorTexts_.find(error);
    return it == errorTexts_.end() ? std::string() : it->second;
}

}  // namespace platform
