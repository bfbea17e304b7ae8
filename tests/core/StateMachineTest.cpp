/*
 * Checks a table-driven state machine by recording what it calls back. The fixture hands itself to
 * the machine as context, so guards are answered from a table and each guard or action leaves an
 * entry in one list, whose order the tests compare. A machine is first defined, then given a known
 * initial state, which ends the definition, and enabled; only then does it accept events. A debug
 * output hook collects the trace that ProcessEvent writes, even for refused events.
 */
#include "core/base/StateMachine.h"

#include "platform/Diagnostics.h"
#include "tests/support/DebugOutputCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// No test defines Undefined as a state, so it serves as the unknown id.
enum State { Idle = 1, Detecting = 2, Arranging = 3, Undefined = 99 };
// Unhandled is never attached to a state; it only gets event actions.
enum Event { Start = 10, Cancel = 11, Refresh = 12, Unhandled = 13 };

// The owner of the machine: answers guards from a table and records every
// guard asked and action run, with the state the machine was in.
class StateMachineTest : public ::testing::Test {
protected:
    StateMachineTest()
    {
        previousHook_ = Platform::SetDebugOutputHook([this](const std::string& text) { traces_.push_back(text); });
    }
    // The hook captures this, so it has to be replaced before the members it writes to are
    // destroyed.
    ~StateMachineTest() override { Platform::SetDebugOutputHook(previousHook_); }

    static bool Guard(void* context, unsigned guardId)
    {
        auto* self = static_cast<StateMachineTest*>(context);
        self->calls_.push_back("g" + std::to_string(guardId));
        // A guard missing from the table is inserted as false, so guards fail unless a test sets
        // them.
        return self->guards_[guardId];
    }
    static void Action(void* context, unsigned actionId)
    {
        auto* self = static_cast<StateMachineTest*>(context);
        // The state name is read at the moment of the call, which shows whether an action ran
        // before or after the state changed.
        self->calls_.push_back("a" + std::to_string(actionId) + "@" + self->observed_->CurrentStateName());
    }

    // Idle --Start--> Detecting --Refresh--> Arranging
    void DefineAndStart()
    {
        ASSERT_TRUE(machine_.AddStateEvent(Idle, "Idle", Start, "Start", {1}));
        ASSERT_TRUE(machine_.AddStateEvent(Detecting, "Detecting", Refresh, "Refresh", {}));
        ASSERT_TRUE(machine_.AddStateEvent(Arranging, "Arranging", Cancel, "Cancel", {}));
        // Guard 7 must be asked (false: not unconditional). Action 2 runs while the machine is
        // still in Idle, action 3 once it is in Detecting.
        ASSERT_TRUE(machine_.AddTransition(Idle, Start, {7, false}, {2}, Detecting, {3}));
        ASSERT_TRUE(machine_.AddTransition(Detecting, Refresh, {0, true}, {}, Arranging, {}));
        // Ends the definition, so a test that wants event actions must add them before calling
        // this helper.
        machine_.SetInitialState(Idle);
        machine_.SetEnabled(true);
        traces_.clear();
    }

    StateMachine machine_{"EasyWydexApp State Machine", &Guard, &Action, this};
    // A test that builds its own machine must point this at it, or the recorded names come from
    // machine_.
    const StateMachine* observed_ = &machine_; // whose state the recorded actions show
    std::map<unsigned, bool> guards_;
    std::vector<std::string> calls_;
    // The traces written, each of a run of equal ones counted.
    std::vector<std::string> Traces()
    {
        // Flushed first so that pending output reaches the hook before the list is read.
        Platform::FlushDebugOutput();
        return KxTest::Unfolded(traces_);
    }

    std::vector<std::string> traces_;
    Platform::DebugOutputHook previousHook_;
};

TEST_F(StateMachineTest, TakenTransitionRunsEverythingInOrder)
{
    DefineAndStart();
    EXPECT_FALSE(machine_.AddEventActions(Start, "Start", {4}, {5})) << "the definition has ended";
    guards_[7] = true;
    EXPECT_TRUE(machine_.ProcessEvent(Start));
    EXPECT_EQ(machine_.CurrentState(), Detecting);
    // State's event action, guard, leaving action, entering action. The refused actions 4 and 5 do
    // not appear.
    EXPECT_EQ(calls_, (std::vector<std::string>{"a1@Idle", "g7", "a2@Idle", "a3@Detecting"}));
    EXPECT_EQ(Traces(), (std::vector<std::string>{"\n *** Idle : Start -> Detecting\n"}));
}

TEST_F(StateMachineTest, EventActionsRunBeforeAndAfterTheStatesHandling)
{
    ASSERT_TRUE(machine_.AddEventActions(Start, "Start (any state)", {4}, {5}));
    DefineAndStart();
    guards_[7] = true;
    EXPECT_TRUE(machine_.ProcessEvent(Start));
    EXPECT_EQ(calls_, (std::vector<std::string>{"a4@Idle", "a1@Idle", "g7", "a2@Idle", "a3@Detecting", "a5@Detecting"}));
    // The trace shows the name given with the state's event, not "Start (any state)" from the
    // event actions.
    EXPECT_EQ(Traces().back(), "\n *** Idle : Start -> Detecting\n");
}

TEST_F(StateMachineTest, EventTheStateDoesNotKnowRunsOnlyTheEventActions)
{
    ASSERT_TRUE(machine_.AddEventActions(Unhandled, "Unhandled", {8}, {9}));
    DefineAndStart();
    EXPECT_TRUE(machine_.ProcessEvent(Unhandled));
    EXPECT_EQ(machine_.CurrentState(), Idle);
    EXPECT_EQ(calls_, (std::vector<std::string>{"a8@Idle", "a9@Idle"}));
    // Idle has no name for this event, so the one given with the event actions is used.
    EXPECT_EQ(Traces(), (std::vector<std::string>{"\n *** Idle : Unhandled -> Idle\n"}));

    calls_.clear();
    // True means that the machine accepted the call, not that anything ran.
    EXPECT_TRUE(machine_.ProcessEvent(Cancel)) << "known only to another state";
    EXPECT_TRUE(calls_.empty());
    // Neither Idle nor any event actions name Cancel, so the event part stays empty.
    EXPECT_EQ(Traces().back(), "\n *** Idle :  -> Idle\n");
}

TEST_F(StateMachineTest, OnlyTheFirstPassingGuardIsTakenAndLaterGuardsAreNotAsked)
{
    StateMachine machine("m", &Guard, &Action, this);
    observed_ = &machine;
    machine.AddStateEvent(Idle, "Idle", Start, "Start", {});
    machine.AddStateEvent(Detecting, "Detecting", Start, "Start", {});
    machine.AddStateEvent(Arranging, "Arranging", Start, "Start", {});
    machine.AddTransition(Idle, Start, {1, false}, {11}, Detecting, {});
    // Both guards would pass, so the order of the AddTransition calls decides.
    machine.AddTransition(Idle, Start, {2, false}, {12}, Arranging, {});
    machine.SetInitialState(Idle);
    machine.SetEnabled(true);
    guards_[1] = true;
    guards_[2] = true;
    calls_.clear();
    EXPECT_TRUE(machine.ProcessEvent(Start));
    EXPECT_EQ(machine.CurrentState(), Detecting);
    EXPECT_EQ(calls_, (std::vector<std::string>{"g1", "a11@Idle"}));
}

TEST_F(StateMachineTest, UnconditionalTransitionAfterAFailingGuardIsTaken)
{
    ASSERT_TRUE(machine_.AddStateEvent(Idle, "Idle", Start, "Start", {}));
    ASSERT_TRUE(machine_.AddStateEvent(Arranging, "Arranging", Cancel, "Cancel", {}));
    // Detecting is not defined in this test; a target is accepted without being known, and matters
    // only when the transition is taken.
    ASSERT_TRUE(machine_.AddTransition(Idle, Start, {1, false}, {11}, Detecting, {}));
    ASSERT_TRUE(machine_.AddTransition(Idle, Start, {2, true}, {12}, Arranging, {}));
    machine_.SetInitialState(Idle);
    machine_.SetEnabled(true);
    guards_[1] = false;
    // False on purpose: if guard 2 were asked, the machine would stay in Idle.
    guards_[2] = false;
    EXPECT_TRUE(machine_.ProcessEvent(Start));
    EXPECT_EQ(machine_.CurrentState(), Arranging);
    EXPECT_EQ(calls_, (std::vector<std::string>{"g1", "a12@Idle"})) << "an unconditional guard is not asked";
}

TEST_F(StateMachineTest, NoPassingGuardKeepsTheStateAndStillRunsPostActions)
{
    ASSERT_TRUE(machine_.AddEventActions(Start, "Start", {}, {9}));
    DefineAndStart();
    guards_[7] = false;
    EXPECT_TRUE(machine_.ProcessEvent(Start));
    EXPECT_EQ(machine_.CurrentState(), Idle);
    // Actions 2 and 3 belong to the transition and are missing; action 1 runs before the guard is
    // asked.
    EXPECT_EQ(calls_, (std::vector<std::string>{"a1@Idle", "g7", "a9@Idle"}));
    EXPECT_EQ(Traces().back(), "\n *** Idle : Start -> Idle\n");
}

TEST_F(StateMachineTest, TransitionToAnUndefinedStateRunsItsActionsAndStays)
{
    ASSERT_TRUE(machine_.AddStateEvent(Idle, "Idle", Start, "Start", {}));
    ASSERT_TRUE(machine_.AddTransition(Idle, Start, {0, true}, {1}, Undefined, {2}));
    machine_.SetInitialState(Idle);
    machine_.SetEnabled(true);
    EXPECT_TRUE(machine_.ProcessEvent(Start));
    EXPECT_EQ(machine_.CurrentState(), Idle);
    // With no state to enter, the entering action 2 still runs, but sees Idle.
    EXPECT_EQ(calls_, (std::vector<std::string>{"a1@Idle", "a2@Idle"}));
}

TEST_F(StateMachineTest, DisabledMachineChangesNothingButTracesTheCall)
{
    ASSERT_TRUE(machine_.AddEventActions(Start, "Start", {4}, {5}));
    DefineAndStart();
    machine_.SetEnabled(false);
    guards_[7] = true;
    EXPECT_FALSE(machine_.ProcessEvent(Start));
    EXPECT_EQ(machine_.CurrentState(), Idle);
    EXPECT_TRUE(calls_.empty());
    // The state is still named, but a refused event is not looked up and its name stays empty.
    EXPECT_EQ(Traces(), (std::vector<std::string>{"\n *** Idle :  -> Idle\n"}));
}

TEST_F(StateMachineTest, MachineBeingDefinedRefusesEvents)
{
    ASSERT_TRUE(machine_.AddStateEvent(Idle, "Idle", Start, "Start", {1}));
    // Enabling alone is not enough: without an initial state the event is refused.
    machine_.SetEnabled(true);
    EXPECT_FALSE(machine_.ProcessEvent(Start));
    machine_.SetInitialState(Undefined);
    EXPECT_FALSE(machine_.ProcessEvent(Start)) << "an unknown initial state does not end the definition";
    EXPECT_TRUE(calls_.empty());
    // No state is current yet, so all three names are empty in both traces.
    EXPECT_EQ(Traces(), (std::vector<std::string>{"\n ***  :  -> \n", "\n ***  :  -> \n"}));

    // The definition is still open after the unknown state, and the earlier SetEnabled still
    // holds.
    machine_.SetInitialState(Idle);
    EXPECT_EQ(machine_.CurrentStateName(), "Idle");
    EXPECT_TRUE(machine_.ProcessEvent(Start));
}

TEST_F(StateMachineTest, DefinitionRules)
{
    EXPECT_TRUE(machine_.AddStateEvent(Idle, "Idle", Start, "Start", {1}));
    // A state and event pair can be defined once; the next line adds a new event to the same
    // state, which is allowed.
    EXPECT_FALSE(machine_.AddStateEvent(Idle, "Renamed", Start, "Again", {2})) << "the first entry is kept";
    EXPECT_TRUE(machine_.AddStateEvent(Idle, "Renamed", Cancel, "Cancel", {}));
    EXPECT_FALSE(machine_.AddTransition(Detecting, Start, {}, {}, Idle, {})) << "unknown state";
    EXPECT_FALSE(machine_.AddTransition(Idle, Refresh, {}, {}, Idle, {})) << "unknown event of the state";
    // Empty lists claim nothing, so the next call can still supply the pre-actions.
    EXPECT_TRUE(machine_.AddEventActions(Refresh, "Refresh", {}, {}));
    EXPECT_TRUE(machine_.AddEventActions(Refresh, "Refresh", {1}, {}));
    // Pre-actions {1} are already there, so {2} is refused, yet {3} is stored because no
    // post-actions existed.
    EXPECT_FALSE(machine_.AddEventActions(Refresh, "Refresh", {2}, {3})) << "a second pre-action list";
    EXPECT_FALSE(machine_.AddEventActions(Refresh, "Refresh", {}, {4})) << "the failed call added its post-actions";
    machine_.SetInitialState(Idle);
    machine_.SetEnabled(true);
    EXPECT_EQ(machine_.CurrentStateName(), "Idle") << "the name of the state's first definition";

    // From here on the initial state is set, so all three kinds of definition are refused.
    EXPECT_FALSE(machine_.AddStateEvent(Detecting, "Detecting", Start, "Start", {}));
    EXPECT_FALSE(machine_.AddEventActions(Unhandled, "Unhandled", {1}, {}));
    EXPECT_FALSE(machine_.AddTransition(Idle, Start, {0, true}, {}, Idle, {}));

    EXPECT_TRUE(machine_.ProcessEvent(Start));
    EXPECT_EQ(calls_, (std::vector<std::string>{"a1@Idle"}));
    calls_.clear();
    EXPECT_TRUE(machine_.ProcessEvent(Refresh));
    // Actions 1 and 3 come from the second and third AddEventActions calls for Refresh; 2 and 4
    // were dropped.
    EXPECT_EQ(calls_, (std::vector<std::string>{"a1@Idle", "a3@Idle"}));
}

} // namespace
