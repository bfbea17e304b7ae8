// What a hidden application window keeps of what it drew: hidden and shown
// again at once, it draws with the scene graph it had; once it stayed hidden,
// it lets go of its scene graph (and the memory goes back to the system), and
// its next show makes a new one and draws.
#include "tests/support/TempMachine.h"
#include "tests/ui/controls/ControlScene.h"

#include <atomic>
#include <memory>

namespace {

using namespace KxTest;

// The window's scene graph as its render thread makes and ends it, and its
// frames. The counters live as long as the connections that count: the
// render thread still signals while the window is taken down, after the
// test's own variables are gone.
struct SceneGraphCounts {
    struct Counters {
        std::atomic<int> made{0};
        std::atomic<int> gone{0};
        std::atomic<int> frames{0};
    };
    std::shared_ptr<Counters> counters = std::make_shared<Counters>();
    std::atomic<int>& made = counters->made;
    std::atomic<int>& gone = counters->gone;
    std::atomic<int>& frames = counters->frames;

    explicit SceneGraphCounts(QQuickWindow* window)
    {
        const auto count = [window, this](auto signal, std::atomic<int>& counter) {
            QObject::connect(
                window, signal, window, [kept = counters, &counter] { ++counter; }, Qt::DirectConnection);
        };
        count(&QQuickWindow::sceneGraphInitialized, made);
        count(&QQuickWindow::sceneGraphInvalidated, gone);
        count(&QQuickWindow::frameSwapped, frames);
    }
};

TEST(HiddenWindowTest, KeepsWhatItDrewOverAQuickHideAndLetsGoOnceHidden)
{
    TempMachine machine;
    ControlScene scene("buttons.qml");
    ASSERT_TRUE(scene.Loaded());
    QQuickWindow* window = scene.Window();
    SceneGraphCounts counts(window);
    // Drawn as it was shown; a frame more once counted.
    window->update();
    ASSERT_TRUE(WaitWithEvents([&] { return counts.frames > 0; }));
    const int made = counts.made;

    // Hidden and shown again before anything else runs: drawn with what it kept.
    window->hide();
    window->show();
    int frames = counts.frames;
    ASSERT_TRUE(WaitWithEvents([&] { return counts.frames > frames; }));
    EXPECT_EQ(counts.gone, 0);
    EXPECT_EQ(counts.made, made);

    // Left hidden: the scene graph goes (the deadline is for a window that
    // never lets go, not the time it waits).
    window->hide();
    ASSERT_TRUE(WaitWithEvents([&] { return counts.gone > 0; }, 120000)) << "the hidden window kept its scene graph";
    EXPECT_EQ(counts.gone, 1);
    EXPECT_EQ(counts.made, made);

    // Shown again: a new scene graph, drawn.
    window->show();
    frames = counts.frames;
    ASSERT_TRUE(WaitWithEvents([&] { return counts.frames > frames; }));
    EXPECT_EQ(counts.made, made + 1);
    EXPECT_EQ(counts.gone, 1);
    scene.ExpectNoWarnings();
}

} // namespace
