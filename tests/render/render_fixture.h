// A scene built in code and a scratch folder for the render and driver tests.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/scene.h"
#include "tests/support/files.h"
#include "tests/support/rib_capture.h"
#include "tests/support/scratch_dir.h"

namespace quillet_test {

namespace fs = std::filesystem;

using testkit::namesOf;
using testkit::only;
using testkit::readFile;
using testkit::requestsOf;

class ExportTest : public ::testing::Test {
  protected:
    orvane::Scene& scene = orvane::Scene::current();
    testkit::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    std::vector<double> times;  // every time the host was moved to, in the UI unit

    void SetUp() override {
        scene.clear();
        scene.completeDefaults();
        scene.clearFilesWritten();
    }

    void TearDown() override { scene.setTimeObserver(nullptr); }

    orvane::Node globals() const { return scene.findNode("defaultRenderGlobals"); }

    // An animated range read from the render globals' own start and end.
    void setRange(double start, double end, double step = 1.0) {
        orvane::Node g = globals();
        scene.set(g, "animation", true);
        scene.set(g, "animationRange", 0);
        scene.set(g, "startFrame", orvane::Time(start, orvane::Time::uiUnit()));
        scene.set(g, "endFrame", orvane::Time(end, orvane::Time::uiUnit()));
        scene.set(g, "byFrameStep", step);
    }

    static orvane::DagPath pathOf(orvane::Node node) {
        orvane::DagPath path;
        orvane::DagNodeFn(node).getPath(path);
        return path;
    }

    // A camera shape "<name>Shape" under a transform "<name>" at `translate`.
    orvane::Node addCamera(const std::string& name, orvane::Double3 translate = {0, 0, 0}) {
        orvane::Node transform = scene.createNode("transform", name);
        scene.set(transform, "translate", translate);
        return scene.createNode("camera", name + "Shape", transform);
    }

    orvane::Node addActiveCamera(const std::string& name, orvane::Double3 translate = {0, 0, 0}) {
        orvane::Node camera = addCamera(name, translate);
        scene.setActiveCamera(pathOf(camera));
        return camera;
    }

    // A one-triangle mesh "<name>Shape" under a transform "<name>".
    orvane::Node addMesh(const std::string& name, orvane::Node parent = orvane::Node()) {
        orvane::Node transform = scene.createNode("transform", name, parent);
        orvane::Node mesh = scene.createNode("mesh", name + "Shape", transform);
        scene.set(mesh, "points", orvane::PointArray{{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}});
        scene.set(mesh, "polygonCounts", orvane::IntArray{3});
        scene.set(mesh, "polygonConnects", orvane::IntArray{0, 1, 2});
        return mesh;
    }

    void recordTimes() {
        scene.setTimeObserver(
            [this](const orvane::Time& time) { times.push_back(time.as(orvane::Time::uiUnit())); });
    }

    // Runs `write` inside a RIB stream of its own and returns the stream's requests.
    static std::vector<riblint::Request> ribOf(const std::function<void()>& write) {
        return testkit::captureRib(write).requests();
    }

    // Regular files below dir, as paths relative to it, sorted.
    std::vector<std::string> filesInDir() const {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), dir).string());
        std::sort(files.begin(), files.end());
        return files;
    }
};

}  // namespace quillet_test
