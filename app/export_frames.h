// `orvane export --frames A-B[xSTEP] --jobs N`: a part of the render range, and the range split
// over several processes of this program.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/arguments.h"
#include "app/jobs.h"
#include "host/scene.h"

namespace orvane::app {

// What the command line asks: a frame range, a number of processes, neither or both.
struct FrameRequest {
    std::optional<FrameRange> frames;
    bool stepGiven = false;  // "A-BxSTEP"; without it a part keeps the render settings' step
    std::optional<int> jobs;
};

// Reads --frames and --jobs. False with a message for a range or count that cannot be read.
[[nodiscard]] bool readFrameRequest(const Arguments& parsed, FrameRequest& request,
                                    std::string& error);

// The frames to export and the processes to export them with.
struct FramePlan {
    FrameRange range;
    int jobs = 1;
};

// Checks the request against the scene's render settings and the translator options (one file
// per frame is needed to split or cut the range). Nullopt without a request or when it leaves
// the export as it is; false with a message when the scene does not allow it.
[[nodiscard]] bool planFrames(const FrameRequest& request, const Scene& scene,
                              const std::string& options, std::optional<FramePlan>& plan,
                              std::string& error);

// Exports the plan's range as plan.jobs processes of this program, each with `parsed`'s options
// and its own part of the range, with one progress bar for all. Gives the files the jobs wrote,
// in frame order, or prints the first failed job's messages and the frame it failed at. Returns
// the exit status.
int runExportJobs(const Arguments& parsed, const std::string& scenePath, const FramePlan& plan,
                  std::vector<std::string>& written);

}  // namespace orvane::app
