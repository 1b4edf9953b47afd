#include "macro/macro_context.h"

#include <strings.h>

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

}  // namespace macro
