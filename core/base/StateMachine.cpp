/*
 * Runs a table of states, events and guarded transitions, in which guards and actions are plain
 * numbers handed to two callbacks together with a context pointer. The table is filled first, a
 * state's event before its transitions; SetInitialState then closes it and lets ProcessEvent work.
 * For each event the order is pre-actions, the current state's own actions, at most one
 * transition, post-actions, and finally a trace line.
 */
#include "core/base/StateMachine.h"

#include "platform/Diagnostics.h"

#include <cstdio>

StateMachine::StateMachine(std::string name, GuardCallback guardCallback, ActionCallback actionCallback, void* context)
    : name_(std::move(name)), guardCallback_(guardCallback), actionCallback_(actionCallback), context_(context)
{
}

// The first name given to a state stays. Adding state 1 as "Idle" with event 5 and again as
// "Ready" with event 6 gives one state "Idle" with both events. A repeated pair of state and event
// returns false and keeps its earlier actions.
bool StateMachine::AddStateEvent(int stateId, std::string stateName, int eventId, std::string eventName,
                                 Actions actions)
{
    if (!defining_)
        return false;
    auto [state, newState] = states_.try_emplace(stateId);
    if (newState) {
        state->second.stateId = stateId;
        state->second.stateName = std::move(stateName);
    }
    auto [entry, added] = state->second.events.try_emplace(eventId);
    if (added)
        entry->second.event = EventEntry{eventId, std::move(eventName), std::move(actions)};
    return added;
}

// The two lists are stored independently: if one is refused as a duplicate, the other is still
// added although the result is false. Empty lists are not stored and do not count as failures.
bool StateMachine::AddEventActions(int eventId, std::string eventName, Actions before, Actions after)
{
    if (!defining_)
        return false;
    bool allAdded = true;
    if (!before.empty())
        allAdded &= eventPreActions_.try_emplace(eventId, EventEntry{eventId, eventName, std::move(before)}).second;
    if (!after.empty())
        allAdded &= eventPostActions_.try_emplace(eventId, EventEntry{eventId, eventName, std::move(after)}).second;
    return allAdded;
}

// The target is not checked, so it may be a state that is added later. The order of the calls is
// the order in which ProcessEvent tries the transitions.
bool StateMachine::AddTransition(int stateId, int eventId, Guard guard, Actions before, int targetStateId,
                                 Actions after)
{
    if (!defining_)
        return false;
    const auto state = states_.find(stateId);
    if (state == states_.end())
        return false;
    const auto entry = state->second.events.find(eventId);
    if (entry == state->second.events.end())
        return false;
    entry->second.transitions.push_back(Transition{guard, std::move(before), targetStateId, std::move(after)});
    return true;
}

void StateMachine::SetInitialState(int stateId)
{
    // An unknown state changes nothing, and the table stays open for definitions.
    const auto state = states_.find(stateId);
    if (state == states_.end())
        return;
    defining_ = false;
    currentState_ = stateId;
    currentStateName_ = state->second.stateName;
}

void StateMachine::Run(const Actions& actions)
{
    if (!actionCallback_)
        return;
    for (unsigned action : actions)
        actionCallback_(context_, action);
}

// The result tells whether the machine was running, not whether the event was handled: an event
// the current state does not know still returns true.
bool StateMachine::ProcessEvent(int eventId)
{
    // Copied because a transition overwrites the current name before the trace is written.
    const std::string oldStateName = currentStateName_;
    std::string eventName;
    const bool runs = !defining_ && enabled_;

    if (runs) {
        if (const auto pre = eventPreActions_.find(eventId); pre != eventPreActions_.end()) {
            eventName = pre->second.eventName;
            Run(pre->second.actions);
        }

        const StateEventEntry* handling = nullptr;
        if (const auto state = states_.find(currentState_); state != states_.end())
            if (const auto entry = state->second.events.find(eventId); entry != state->second.events.end())
                handling = &entry->second;
        if (handling) {
            eventName = handling->event.eventName;
            Run(handling->event.actions);
            // The first transition whose guard holds wins. With guard 7 to state 2 followed by an
            // unconditional one to state 3, a true guard leads to 2 and a false one to 3. Without
            // a guard callback, guarded transitions are passed over.
            for (const Transition& transition : handling->transitions) {
                if (!transition.guard.unconditional &&
                    !(guardCallback_ && guardCallback_(context_, transition.guard.id)))
                    continue;
                // These actions run while the old state is still current, the later ones after the
                // change. If the target is unknown the state stays, yet both lists run.
                Run(transition.before);
                if (const auto target = states_.find(transition.targetStateId); target != states_.end()) {
                    currentState_ = target->first;
                    currentStateName_ = target->second.stateName;
                }
                Run(transition.after);
                break;
            }
        }

        // Runs even when the current state has no entry for the event.
        if (const auto post = eventPostActions_.find(eventId); post != eventPostActions_.end())
            Run(post->second.actions);
    }

    // snprintf cuts longer names to fit and still terminates the text. The line is also written
    // when the machine did not run, with an empty event name and the same state on both sides.
    char trace[1024];
    std::snprintf(trace, sizeof trace, "\n *** %s : %s -> %s\n", oldStateName.c_str(), eventName.c_str(),
                  currentStateName_.c_str());
    Platform::OutputDebugString(trace);
    return runs;
}
