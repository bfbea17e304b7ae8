#pragma once
// What the benchmarks of QML scenes share: a scene made with context
// properties, waits with events running, private memory and medians.
#include "bench/BenchSupport.h"
#include "tools/scene/Scene.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlContext>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KxBench {

// Private memory of this process (resident pages not shared), in KiB.
inline long PrivateKiB()
{
    std::ifstream rollup("/proc/self/smaps_rollup");
    long total = 0;
    for (std::string line; std::getline(rollup, line);) {
        for (const char* key : {"Private_Clean:", "Private_Dirty:"})
            if (line.rfind(key, 0) == 0)
                total += std::atol(line.c_str() + std::strlen(key));
    }
    return total;
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

inline double MillisecondsSince(std::int64_t startNs)
{
    return (MonotonicNs() - startNs) / 1e6;
}

// Runs events until done() holds (at most 30 s).
inline void RunUntil(const std::function<bool()>& done)
{
    const std::int64_t deadline = MonotonicNs() + 30'000'000'000;
    while (!done() && MonotonicNs() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// "--dpi F" or 1; 0 for a malformed command line.
inline double DpiArgument(int argc, char** argv)
{
    if (argc == 1)
        return 1;
    if (argc == 3 && std::string(argv[1]) == "--dpi")
        return std::atof(argv[2]);
    return 0;
}

// A loaded and shown scene of the document; the context is set up before
// loading. Null when it fails.
inline std::unique_ptr<KxScene::Scene> MakeScene(double dpi, const QString& document, const QStringList& shellWords,
                                                 const std::function<void(QQmlContext*)>& setUp)
{
    KxScene::Options options;
    options.dpi = dpi;
    options.shellWords = shellWords;
    auto scene = std::make_unique<KxScene::Scene>(options);
    setUp(scene->Engine().rootContext());
    if (!scene->Load(document) || !scene->Activate())
        return nullptr;
    return scene;
}

// Milliseconds from the start of the hidden preload window's load to its
// first paint, which it reports as the hidden preload; -1 when it never comes.
inline double PreloadToFirstPaint(double dpi)
{
    KxScene::Options options;
    options.dpi = dpi;
    options.shellNone = true;
    const std::int64_t start = MonotonicNs();
    KxScene::Scene scene(options);
    if (!scene.Load(QStringLiteral("qrc:/Qml/Common/PreloadWindow.qml")))
        return -1;
    RunUntil([&] { return !scene.ShellReports().empty(); });
    return scene.ShellReports().empty() ? -1 : MillisecondsSince(start);
}

} // namespace KxBench
