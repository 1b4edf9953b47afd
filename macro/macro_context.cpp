#include "macro/macro_context.h"

#include <strings.h>

#include <algorithm>

namespace macro {

std::string MacroContext::CurFile() const {
    std::lock_guard<std::mutex> hold(lock_);
    return cur_file_;
}

void MacroContext::SetCurFile(std::string_view path) {
    std::lock_guard<std::mutex> hold(lock_);
    if (cur_file_ != path) cur_file_.assign(path.substr(0, 259));
}

void MacroContext::SetBreakPoints(std::vector<MacroBreakPoint> points) {
    std::lock_guard<std::mutex> hold(lock_);
    break_points_ = std::move(points);
    break_point_count_.store(static_cast<int>(break_points_.size()), std::memory_order_release);
}

bool MacroContext::IsBreakPoint(std::string_view file, int line) const {
    // Most runs have none: the count spares them the lock before every statement.
    if (break_point_count_.load(std::memory_order_acquire) == 0) return false;
    std::lock_guard<std::mutex> hold(lock_);
    for (const MacroBreakPoint& b : break_points_) {
        if (b.line == line && b.file.size() == file.size() &&
            strncasecmp(b.file.data(), file.data(), file.size()) == 0)
            return true;
    }
    return false;
}

void MacroContext::AppendReceiveData(const char* bytes, std::size_t n) {
    std::unique_lock<platform::CriticalSection> hold(recv_lock_);
    if (n > recv_size_) {
        bytes += n - recv_size_;
        n = recv_size_;
    }
    while (recv_size_ - recv_.size() < n) {
        if (bHoldBuffer.load() && hDoneEvent.IsSet() && !bAbort.load()) {
            hold.unlock();
            hSpaceEvent.Reset();
            hSpaceEvent.Wait(1000);
            hold.lock();
            continue;
        }
        recv_.erase(0, recv_.size() - (recv_size_ - n));
    }
    recv_.append(bytes, n);
    hold.unlock();
    if (n > 0) hDataEvent.Set();
}

std::string MacroContext::ReceivedData() const {
    std::lock_guard<platform::CriticalSection> hold(recv_lock_);
    return recv_;
}

void MacroContext::ConsumeReceiveData(std::size_t n) {
    {
        std::lock_guard<platform::CriticalSection> hold(recv_lock_);
        recv_.erase(0, std::min(n, recv_.size()));
    }
    hSpaceEvent.Set();
}

void MacroContext::ResetReceiveBuffer(std::size_t size) {
    std::lock_guard<platform::CriticalSection> hold(recv_lock_);
    recv_size_ = std::max(size, kReceiveSizeMin);
    recv_.clear();
    recv_.reserve(recv_size_);
}

std::size_t MacroContext::ReceiveSize() const {
    std::lock_guard<platform::CriticalSection> hold(recv_lock_);
    return recv_size_;
}

void MacroContext::FlushReceiveData() {
    {
        std::lock_guard<platform::CriticalSection> hold(recv_lock_);
        recv_.clear();
    }
    hSpaceEvent.Set();
}

bool MacroContext::ResizeReceiveBuffer(std::size_t size) {
    if (size < kReceiveSizeMin) return false;
    {
        std::lock_guard<platform::CriticalSection> hold(recv_lock_);
        if (size == recv_size_) return true;
    }
    // The new buffer is had before the old one goes, and outside the lock, so the feeder never waits
    // on an allocation.
    std::string fresh;
    try {
        fresh.reserve(size);
    } catch (const std::exception&) {
        return false;
    }
    {
        std::lock_guard<platform::CriticalSection> hold(recv_lock_);
        recv_.swap(fresh);
        recv_size_ = size;
    }
    hSpaceEvent.Set();
    return true;
}

void MacroContext::SetLineState(bool online, bool connected) {
    // The connection goes before the line: whoever sees the line closed sees the connection ended.
    const bool was_connected = bConnected.exchange(connected);
    const bool was_online = bOnline.exchange(online);
    if ((was_online && !online) || (was_connected && !connected)) hDataEvent.Set();
}

}  // namespace macro
