/*
 * Asks an ordered list of unowned targets for a command's state, then to run it; the targets must
 * outlive the route.
 */
#include "base/command_route.h"

#include <algorithm>

void CommandRoute::Add(CommandTarget* target) {
    if (target == nullptr || std::find(m_targets.begin(), m_targets.end(), target) != m_targets.end()) return;
    m_targets.push_back(target);
}

bool CommandRoute::Update(unsigned id, CommandUi& ui) const {
    for (CommandTarget* target : m_targets) {
        if (target->OnUpdateCommand(id, ui)) return true;
    }
    ui.enabled = false;
    return false;
}

bool CommandRoute::Execute(unsigned id) const {
    CommandUi ui;
    if (!Update(id, ui) || !ui.enabled) return false;
    // The search restarts at the front, so the target that runs the command may not be the one
    // that enabled it.
    for (CommandTarget* target : m_targets) {
        if (target->OnCommand(id)) return true;
    }
    return false;
}
