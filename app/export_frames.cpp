// `orvane export --frames A-B[xSTEP] --jobs N`.
#include "app/export_frames.h"

#include <algorithm>
#include <iostream>

#include "app/progress.h"
#include "app/scene_lookup.h"

namespace orvane::app {

// Turns --frames and --jobs into a plan and, for more than one process, carries it out. The
// request is read from the words alone, then checked against the scene's render range and the
// translator options. A plan is cut into parts with one child process each. The children report
// through records that feed one shared frame count and a file list per job, and the lists are
// joined in job order once all have succeeded.
bool readFrameRequest(const Arguments& parsed, FrameRequest& request, std::string& error) {
    if (const auto text = parsed.value("frames")) {
        request.frames = parseFrameRange(*text, error);
        if (!request.frames) return false;
        // The parsed range has a step either way, so the text is searched to tell "1-10" from
        // "1-10x1".
        request.stepGiven = text->find('x') != std::string::npos;
    }
    if (const auto text = parsed.value("jobs")) {
        request.jobs = parseCount("--jobs", *text, error);
        if (!request.jobs) return false;
    }
    return true;
}

bool planFrames(const FrameRequest& request, const Scene& scene, const std::string& options,
                std::optional<FramePlan>& plan, std::string& error) {
    plan.reset();
    if (!request.frames && !request.jobs) return true;
    const RenderFrames render = renderFrames(scene);
    const std::string renderText = FrameRange{render.first, render.last, render.step}.text();
    // Without the option one file for the whole range is assumed, so --frames is refused until
    // singleFile=0 is given.
    const bool singleFile = optionValue(options, "singleFile").value_or(1) != 0;
    if (request.frames && singleFile) {
        error = "--frames " + request.frames->text() +
                ": a part of the range needs one file per frame; add --options singleFile=0";
        return false;
    }
    // An archive of the objects that do not change over the range is shared by all its frames,
    // and what does not change depends on the range: a part would write another archive over it.
    if (optionValue(options, "archives").value_or(0) != 0 &&
        (request.frames || request.jobs.value_or(1) > 1)) {
        error = std::string(request.frames ? "--frames" : "--jobs") +
                ": the frames share one archive of the objects that do not change over the whole "
                "range (archives=1), which one process writes; export the range in one process "
                "or without archives";
        return false;
    }
    if (request.frames && !render.animation) {
        error = "--frames " + request.frames->text() +
                ": the render settings export the current frame only (animation is off); turn "
                "it on with --set defaultRenderGlobals.animation=true";
        return false;
    }
    if (request.frames &&
        (request.frames->first < render.first || request.frames->last > render.last)) {
        error = "--frames " + request.frames->text() + ": outside the render range " + renderText;
        return false;
    }
    // With animation off there is one frame, which one process exports.
    if (!render.animation) return true;
    // No frames were asked for here, so --jobs was. A count of 1 fits a single file and leaves the
    // export unplanned.
    if (singleFile && !request.frames) {
        if (request.jobs.value_or(1) > 1) {
            error = "--jobs " + std::to_string(*request.jobs) +
                    ": the whole range goes into one file (singleFile=1), which one process "
                    "writes; add --options singleFile=0 to write one file per frame in parallel";
            return false;
        }
        return true;
    }
    FramePlan out;
    out.range = request.frames.value_or(FrameRange{render.first, render.last, render.step});
    // Without a step of its own, a part of the range keeps the render settings' step.
    if (request.frames && !request.stepGiven) out.range.step = render.step;
    // There are never more processes than frames and always at least one: 8 jobs for frames 1-4
    // become 4.
    out.jobs = std::max(1, std::min(request.jobs.value_or(processorCount()), out.range.count()));
    plan = out;
    return true;
}

namespace {

// Takes off the child's own closing "orvane: export failed[ at frame F]" line, which the parent
// says again with the job's frames, and reads the frame from it.
std::string withoutClosingLine(std::string err, std::optional<int>& frame) {
    while (!err.empty() && err.back() == '\n') err.pop_back();
    const auto lineStart = err.rfind('\n');
    // Start of the last line, which is the whole text when there is no line break in it.
    const std::size_t at = lineStart == std::string::npos ? 0 : lineStart + 1;
    const std::string closing = "orvane: export failed";
    // Text with another last line is kept, with a single line break at its end.
    if (err.compare(at, closing.size(), closing) != 0) return err.empty() ? err : err + '\n';
    const std::string atFrame = " at frame ";
    if (err.compare(at + closing.size(), atFrame.size(), atFrame) == 0) {
        const String number(err.substr(at + closing.size() + atFrame.size()));
        // The caller's frame stays unset when the line names none, so it can fall back on the last
        // frame reported.
        if (number.isInt()) frame = number.asInt();
    }
    err.erase(at);
    return err;
}

}  // namespace

int runExportJobs(const Arguments& parsed, const std::string& scenePath, const FramePlan& plan,
                  std::vector<std::string>& written) {
    const std::vector<FrameRange> parts = splitFrameRange(plan.range, plan.jobs);
    const std::string program = SelfImage;
    std::vector<ChildCommand> commands;
    for (const FrameRange& part : parts) {
        ChildCommand command;
        command.argv = {program, "export"};
        // Options are passed on under their key, so "-o x" reaches the child as "--output x". Each
        // key gets a value after it, which fits because the one flag of the export command,
        // --help, has ended the command earlier.
        for (const auto& [key, values] : parsed.options) {
            if (key == "frames" || key == "jobs") continue;
            for (const auto& value : values) {
                command.argv.push_back("--" + key);
                command.argv.push_back(value);
            }
        }
        // --jobs 1 keeps the child from splitting its part again, since --frames alone defaults to
        // the processor count. The "--" lets a scene name start with '-'.
        command.argv.insert(command.argv.end(),
                            {"--frames", part.text(), "--jobs", "1", "--", scenePath});
        command.reportChannel = true;
        commands.push_back(std::move(command));
    }

    std::vector<std::vector<int>> frames;
    for (const FrameRange& part : parts) frames.push_back(part.frames());
    std::vector<std::optional<int>> lastFrame(parts.size());
    std::vector<int> done(parts.size(), 0);
    std::vector<std::vector<std::string>> files(parts.size());
    FrameTally tally(plan.range.count(), "frames");
    const auto redraw = [&] {
        int sum = 0;
        for (int d : done) sum += d;
        tally.update(sum);
    };
    ChildEvents events;
    events.record = [&](std::size_t job, char kind, const std::string& text) {
        if (kind == FileRecord) {
            files[job].push_back(text);
        } else if (kind == FrameRecord) {
            const int frame = String(text).asInt();
            lastFrame[job] = frame;
            // The export samples a frame ahead of the one it writes: the frames before the one
            // it is at, but one, are written.
            const auto at = std::lower_bound(frames[job].begin(), frames[job].end(), frame);
            // For frames 5 to 8, a record for 7 has index 2 and counts 1 frame as done. A record
            // for 5 would give -1, and the maximum keeps the count from falling below its earlier
            // value.
            done[job] = std::max(done[job], static_cast<int>(at - frames[job].begin()) - 1);
            redraw();
        }
    };
    events.finished = [&](std::size_t job, const ChildOutcome& outcome) {
        if (outcome.succeeded()) {
            // The count above lags behind the writing, so a job that succeeded is set to its full
            // number of frames.
            done[job] = static_cast<int>(frames[job].size());
            redraw();
        }
        return true;
    };
    std::vector<ChildOutcome> outcomes;
    const auto failed = runChildren(commands, plan.jobs, true, events, outcomes);
    // The progress bar goes first, so that the messages below do not run into it.
    tally.clear();

    if (failed) {
        const std::size_t job = *failed;
        const ChildOutcome& outcome = outcomes[job];
        std::optional<int> frame;
        std::cerr << withoutClosingLine(outcome.err, frame);
        // The frame the child named itself is preferred; the last one it reported is the fallback,
        // for example when it died without a closing line.
        if (!frame) frame = lastFrame[job];
        std::cerr << "orvane: export failed";
        if (frame) std::cerr << " at frame " << *frame;
        std::cerr << " (frames " << parts[job].text() << ", job " << job + 1 << " of "
                  << parts.size();
        // A signal is named just for a child that ran and did not exit by itself.
        if (!outcome.exited && outcome.started) std::cerr << ", ended by signal " << outcome.signal;
        std::cerr << ")\n";
        return 1;
    }
    written.clear();
    // Parts are in range order, so joining the lists by job gives the files in frame order,
    // whichever job finished first.
    for (std::size_t job = 0; job < parts.size(); ++job) {
        std::cerr << outcomes[job].err;
        written.insert(written.end(), files[job].begin(), files[job].end());
    }
    for (const auto& file : written) sendRecord(FileRecord, file);
    if (written.empty())
        std::cerr << "orvane: the translator finished but reported no files written\n";
    return 0;
}

}  // namespace orvane::app
