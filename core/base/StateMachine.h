#pragma once
// A small table-driven finite-state machine. Its owner defines states, the
// events each state handles with their actions and guarded transitions, and
// actions that run for an event before and after the state's handling; then
// sets the initial state, which ends the definition, and drives the machine
// with event ids. Guards and actions are plain ids handed back to two
// callbacks of the owner. Every processed event is traced to the debugger
// output. Used on one thread; callbacks must not process another event.
#include <map>
#include <string>
#include <vector>

class StateMachine {
public:
    using GuardCallback = bool (*)(void* context, unsigned guardId);
    using ActionCallback = void (*)(void* context, unsigned actionId);
    using Actions = std::vector<unsigned>;

    struct Guard {
        unsigned id = 0;
        // Taken without asking the guard callback.
        bool unconditional = false;
    };

    StateMachine(std::string name, GuardCallback guardCallback, ActionCallback actionCallback, void* context);

    // Definition, until SetInitialState.
    // Adds the state (named by its first call) and its entry for the event,
    // with the actions run whenever the state gets the event. False when the
    // state already has an entry for the event.
    bool AddStateEvent(int stateId, std::string stateName, int eventId, std::string eventName, Actions actions);
    // Actions run for the event in every state, before and after the state's
    // own handling. An empty list adds nothing; a list for an event that
    // already has one is refused. True when every non-empty list was added.
    bool AddEventActions(int eventId, std::string eventName, Actions before, Actions after);
    // Appends a transition to the state's entry for the event; transitions
    // are tried in the order they were added. False when the entry is missing.
    bool AddTransition(int stateId, int eventId, Guard guard, Actions before, int targetStateId, Actions after);
    // Makes a defined state the current one and ends the definition; an
    // unknown state changes nothing.
    void SetInitialState(int stateId);

    // The owner enables the machine while it may run; disabled at construction.
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool IsEnabled() const { return enabled_; }

    // Runs the event; false when the machine is still being defined or is
    // disabled, true otherwise, whether or not a transition was taken.
    bool ProcessEvent(int eventId);

    const std::string& Name() const { return name_; }
    int CurrentState() const { return currentState_; }
    const std::string& CurrentStateName() const { return currentStateName_; }

private:
    struct EventEntry {
        int eventId = 0;
        std::string eventName;
        Actions actions;
    };
    struct Transition {
        Guard guard;
        Actions before;
        int targetStateId = 0;
        Actions after;
    };
    struct StateEventEntry {
        EventEntry event;
        std::vector<Transition> transitions;
    };
    struct State {
        int stateId = 0;
        std::string stateName;
        std::map<int, StateEventEntry> events;
    };

    void Run(const Actions& actions);

    std::string name_;
    GuardCallback guardCallback_;
    ActionCallback actionCallback_;
    void* context_;
    std::map<int, EventEntry> eventPreActions_;
    std::map<int, EventEntry> eventPostActions_;
    std::map<int, State> states_;
    int currentState_ = 0;
    bool defining_ = true;
    std::string currentStateName_;
    bool enabled_ = false;
};
