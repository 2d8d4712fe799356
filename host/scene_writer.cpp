// Scene files: a Scene written as the JSON document described in docs/scene-format.md, with large
// arrays in a binary buffer beside it when asked.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "host/internal/scene_impl.h"
#include "host/scene.h"
#include "host/scene_buffers.h"
#include "host/scene_file.h"
#include "io/replacing_file.h"

namespace orvane {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* FormatName = "orvane-scene";
constexpr int FormatVersion = 1;

// Where the arrays above the size limit go while a scene is written.
struct BufferOut {
    buffers::Writer* writer = nullptr;
    std::string name;  // as the JSON names it: a file name beside the scene file
    std::size_t above = std::numeric_limits<std::size_t>::max();
    bool failed = false;
};

// Whole numbers are written without a fraction ("1", not "1.0"); the reader takes them for any
// numeric type, and the writer gives new attributes an explicit type where that matters.
Json numberJson(double value) {
    if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0) {
        return static_cast<std::int64_t>(value);
    }
    return value;
}

// JSON of a float that reads back to the same float: its shortest decimal form.
Json floatJson(float value) {
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    (void)ec;
    return numberJson(std::strtod(std::string(text, end).c_str(), nullptr));
}

Json pointJson(const Point& p, bool withWeight) {
    Json j = Json::array({numberJson(p.x), numberJson(p.y), numberJson(p.z)});
    if (withWeight) j.push_back(numberJson(p.w));
    return j;
}

Json valueJson(const Value& value, TimeUnit unit, BufferOut* out = nullptr) {
    buffers::Storage storage;
    std::size_t count = 0;
    if (out && out->writer && buffers::storageOf(value, storage, count) && count > out->above) {
        std::uint64_t offset = 0;
        if (!out->writer->append(value, offset)) out->failed = true;
        return {{"buffer", out->name},
                {"offset", offset},
                {"count", count},
                {"type", buffers::storageName(storage)}};
    }
    return std::visit(
        [&](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Time>) {
                return numberJson(v.as(unit));
            } else if constexpr (std::is_same_v<T, double>) {
                return numberJson(v);
            } else if constexpr (std::is_same_v<T, Double3>) {
                return Json::array({numberJson(v[0]), numberJson(v[1]), numberJson(v[2])});
            } else if constexpr (std::is_same_v<T, Matrix>) {
                Json j = Json::array();
                for (unsigned i = 0; i < 16; ++i) j.push_back(numberJson(v(i / 4, i % 4)));
                return j;
            } else if constexpr (std::is_same_v<T, DoubleArray>) {
                Json j = Json::array();
                for (double d : v) j.push_back(numberJson(d));
                return j;
            } else if constexpr (std::is_same_v<T, FloatArray>) {
                Json j = Json::array();
                for (float f : v) j.push_back(floatJson(f));
                return j;
            } else if constexpr (std::is_same_v<T, PointArray>) {
                const bool weights =
                    std::any_of(v.begin(), v.end(), [](const Point& p) { return p.w != 1.0; });
                Json j = Json::array();
                for (const Point& p : v) j.push_back(pointJson(p, weights));
                return j;
            } else if constexpr (std::is_same_v<T, FloatVectorArray>) {
                Json j = Json::array();
                for (const FloatVector& n : v) {
                    j.push_back(Json::array({floatJson(n.x), floatJson(n.y), floatJson(n.z)}));
                }
                return j;
            } else {
                return Json(v);
            }
        },
        value);
}

// The type the loader would give a new attribute written as this JSON, if it can tell.
std::optional<AttrType> inferredType(const Json& j) {
    if (j.is_object() && j.contains("buffer")) {
        buffers::Storage storage;
        if (!buffers::storageFromName(j["type"].get<std::string>(), storage)) return std::nullopt;
        return buffers::attrTypeOf(storage);
    }
    if (j.is_boolean()) return AttrType::Bool;
    if (j.is_number_integer()) return AttrType::Int;
    if (j.is_number()) return AttrType::Double;
    if (j.is_string()) return AttrType::String;
    if (!j.is_array() || j.empty()) return std::nullopt;
    if (std::all_of(j.begin(), j.end(), [](const Json& e) { return e.is_number(); })) {
        if (j.size() == 3) return AttrType::Double3;
        if (j.size() == 16) return AttrType::Matrix;
        return std::all_of(j.begin(), j.end(), [](const Json& e) { return e.is_number_integer(); })
                   ? AttrType::IntArray
                   : AttrType::DoubleArray;
    }
    if (j[0].is_array()) return AttrType::PointArray;
    return std::nullopt;
}

bool uniqueName(const Scene::Impl& impl, const std::string& name) {
    auto it = impl.byName.find(name);
    return it == impl.byName.end() || it->second.size() <= 1;
}

std::string pathText(const std::vector<NodeData*>& nodes) {
    std::string text;
    for (const NodeData* n : nodes) text += "|" + n->name;
    return text;
}

// A name that finds this node again: its own, or the full path of its first instance when
// another node has the same name. A reference that would find another node (two nodes outside
// the DAG, or two siblings, sharing a name) is noted in `problems`.
std::string nodeRef(const Scene::Impl& impl, NodeData* node, std::vector<std::string>& problems) {
    if (node == &impl.world) return "|";
    std::string ref = node->name;
    if (!uniqueName(impl, node->name) && node->isDag()) {
        std::vector<std::vector<NodeData*>> paths;
        allPaths(node, paths);
        if (!paths.empty()) ref = pathText(paths.front());
    }
    const auto found = findNodes(impl, ref);
    if (found.empty() || found.front() != node) {
        problems.push_back("\"" + ref +
                           "\" names more than one node, so a reference to it would "
                           "not find the same node again");
    }
    return ref;
}

std::string plugRef(const Scene::Impl& impl, const PlugRef& plug,
                    std::vector<std::string>& problems) {
    std::string text = nodeRef(impl, plug.node, problems) + "." + plug.attribute->name;
    if (plug.element >= 0) text += "[" + std::to_string(plug.element) + "]";
    return text;
}

// JSON on one line with a blank after each comma and colon. Stops, returning false, once the
// text passes `limit` characters.
bool writeCompact(std::string& out, const Json& j, std::size_t limit) {
    if (out.size() > limit) return false;
    if (j.is_object()) {
        out += "{";
        bool first = true;
        for (const auto& item : j.items()) {
            out += first ? "" : ", ";
            first = false;
            out += Json(item.key()).dump() + ": ";
            if (!writeCompact(out, item.value(), limit)) return false;
        }
        out += "}";
    } else if (j.is_array()) {
        out += "[";
        for (std::size_t i = 0; i < j.size(); ++i) {
            if (i) out += ", ";
            if (!writeCompact(out, j[i], limit)) return false;
        }
        out += "]";
    } else {
        out += j.dump();
    }
    return out.size() <= limit;
}

// Writes JSON for people: lists of plain values and anything short on one line, the rest one
// entry a line, so that point lists read as one point a line.
void writeJson(std::string& out, const Json& j, int indent) {
    constexpr std::size_t Short = 60;
    const bool plainList = j.is_array() && std::none_of(j.begin(), j.end(), [](const Json& e) {
                               return e.is_structured();
                           });
    // A buffer reference reads as one thing: keep it on one line.
    const bool bufferRef = j.is_object() && j.contains("buffer");
    if (!j.is_structured() || plainList || j.empty() || bufferRef) {
        writeCompact(out, j, std::numeric_limits<std::size_t>::max());
        return;
    }
    if (indent > 0) {
        std::string compact;
        if (writeCompact(compact, j, Short)) {
            out += compact;
            return;
        }
    }
    const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
    const std::string inner(static_cast<std::size_t>(indent + 1) * 2, ' ');
    out += j.is_object() ? "{\n" : "[\n";
    bool first = true;
    if (j.is_object()) {
        for (const auto& item : j.items()) {
            out += first ? "" : ",\n";
            first = false;
            out += inner + Json(item.key()).dump() + ": ";
            writeJson(out, item.value(), indent + 1);
        }
    } else {
        for (const Json& e : j) {
            out += first ? "" : ",\n";
            first = false;
            out += inner;
            writeJson(out, e, indent + 1);
        }
    }
    out += "\n" + pad + (j.is_object() ? "}" : "]");
}

Json attributesJson(const Scene::Impl& impl, NodeData* node, BufferOut* out) {
    Json attributes = Json::object();
    auto write = [&](const AttributeData* attribute, bool dynamic) {
        const AttributeState* state = node->state(attribute->slot);
        const bool hasValue = state && (state->value || !state->keys.empty());
        if (!dynamic && !hasValue) return;
        if (!hasValue) {
            Json declared = {{"type", attrTypeName(attribute->type)}};
            if (attribute->isArray) declared["array"] = true;
            attributes[attribute->name] = declared;
            return;
        }
        Json j;
        if (!state->keys.empty()) {
            Json keys = Json::array();
            for (const Keyframe& k : state->keys) {
                Json key = Json::array({numberJson(k.frame), valueJson(k.value, impl.unit, out)});
                if (k.interpolation != Interpolation::Linear) {
                    key.push_back(interpolationName(k.interpolation));
                }
                keys.push_back(key);
            }
            j = {{"keys", keys}};
            if (dynamic && inferredType(keys[0][1]) != attribute->type) {
                j = {{"type", attrTypeName(attribute->type)}, {"keys", keys}};
            }
        } else {
            j = valueJson(*state->value, impl.unit, out);
            if (dynamic && inferredType(j) != attribute->type) {
                j = {{"type", attrTypeName(attribute->type)}, {"value", j}};
            }
        }
        attributes[attribute->name] = j;
    };
    for (const auto& attribute : node->type->attributes) write(attribute.get(), false);
    for (const auto& attribute : node->dynamic) write(attribute.get(), true);
    return attributes;
}

Json trimsJson(const std::vector<TrimRegionData>& regions) {
    Json out = Json::array();
    for (const TrimRegionData& region : regions) {
        Json boundaries = Json::array();
        for (const TrimBoundaryData& boundary : region.boundaries) {
            Json edges = Json::array();
            for (const TrimEdgeData& edge : boundary.edges) {
                Json curves = Json::array();
                for (const TrimCurveData& curve : edge.curves) {
                    const bool weights = std::any_of(curve.cvs.begin(), curve.cvs.end(),
                                                     [](const Point& p) { return p.w != 1.0; });
                    Json cvs = Json::array();
                    for (const Point& p : curve.cvs) {
                        Json cv = Json::array({numberJson(p.x), numberJson(p.y)});
                        if (weights) cv.push_back(numberJson(p.w));
                        cvs.push_back(cv);
                    }
                    curves.push_back({{"degree", curve.degree},
                                      {"cvs", cvs},
                                      {"knots", valueJson(curve.knots, TimeUnit::Film)}});
                }
                edges.push_back({{"curves", curves}});
            }
            boundaries.push_back({{"edges", edges}});
        }
        out.push_back({{"boundaries", boundaries}});
    }
    return out;
}

// The document; `problems` gets what would not load back the same.
std::string sceneText(const Scene& scene, std::vector<std::string>& problems,
                      BufferOut* out = nullptr) {
    const Scene::Impl& impl = scene.impl();
    Json doc = {{"format", FormatName}, {"version", FormatVersion}};
    Json settings = {
        {"timeUnit", timeUnitName(impl.unit)},
        {"playbackRange", {numberJson(impl.playbackStart), numberJson(impl.playbackEnd)}},
        {"currentTime", numberJson(impl.currentFrame())}};
    if (impl.activeCamera.isValid() && !nodesOf(impl.activeCamera).empty()) {
        const std::string camera = pathText(nodesOf(impl.activeCamera));
        const auto found = findNodes(impl, camera);
        if (found.empty() || found.front() != nodesOf(impl.activeCamera).back()) {
            problems.push_back("the active camera's path \"" + camera +
                               "\" names another node first, so it would not be found again");
        }
        settings["activeCamera"] = camera;
    }
    if (!impl.exportOptions.empty()) settings["exportOptions"] = impl.exportOptions;
    doc["settings"] = settings;

    Json nodes = Json::array();
    Json connections = Json::array();
    Json sets = Json::object();
    for (const NodeData& constNode : impl.nodes) {
        auto* node = const_cast<NodeData*>(&constNode);
        if (node->name.find_first_of("|.[]") != std::string::npos) {
            problems.push_back("node name \"" + node->name +
                               "\" holds a character a scene file cannot name ('|', '.', '[' or "
                               "']')");
        }
        Json j = {{"type", node->type->name}, {"name", node->name}};
        const bool topLevel = node->parents.size() == 1 && node->parents[0] == &impl.world;
        if (node->isDag() && !topLevel && !node->parents.empty()) {
            Json parents = Json::array();
            for (NodeData* parent : node->parents)
                parents.push_back(nodeRef(impl, parent, problems));
            j["parents"] = parents;
        }
        Json attributes = attributesJson(impl, node, out);
        if (!attributes.empty()) j["attributes"] = attributes;
        if (node->extra && node->extra->trims && !node->extra->trims->regions.empty()) {
            j["trims"] = trimsJson(node->extra->trims->regions);
        }
        nodes.push_back(j);

        // Connections from this node's plugs, each source's destinations in their order.
        auto add = [&](NodeData* n, AttributeData* a, int element,
                       const std::vector<PlugRef>& destinations) {
            for (const PlugRef& dst : destinations) {
                connections.push_back({plugRef(impl, PlugRef{n, a, element}, problems),
                                       plugRef(impl, dst, problems)});
            }
        };
        auto eachAttribute = [&](auto&& visit) {
            for (const auto& a : node->type->attributes) visit(a.get());
            for (const auto& a : node->dynamic) visit(a.get());
        };
        eachAttribute([&](AttributeData* a) {
            const AttributeState* state = node->state(a->slot);
            if (!state) return;
            add(node, a, -1, state->destinations);
            for (const auto& [index, element] : state->elements) {
                add(node, a, index, element.destinations);
            }
        });

        if (node->hasFn(Fn::Set) && node->extra) {
            Json members = Json::array();
            for (NodeData* member : node->extra->memberNodes) {
                // A path alone would make one instance the member: say it is the whole node.
                const std::string ref = nodeRef(impl, member, problems);
                members.push_back(ref[0] == '|' ? Json{{"node", ref}} : Json(ref));
            }
            for (const auto& path : node->extra->memberPaths) members.push_back(pathText(path));
            if (!members.empty()) sets[nodeRef(impl, node, problems)] = members;
        }
    }
    doc["nodes"] = nodes;
    if (!connections.empty()) doc["connections"] = connections;
    if (!sets.empty()) doc["sets"] = sets;
    std::string text;
    writeJson(text, doc, 0);
    return text + "\n";
}

}  // namespace

std::string sceneToText(const Scene& scene) {
    std::vector<std::string> problems;
    return sceneText(scene, problems);
}

std::string bufferFileFor(const std::string& fileName) {
    const std::filesystem::path path(fileName);
    std::filesystem::path buffer = path;
    if (path.extension() == ".json") {
        buffer.replace_extension(".bin");
    } else {
        buffer += ".bin";
    }
    return buffer.string();
}

bool saveScene(const Scene& scene, const std::string& fileName, std::string& error) {
    return saveScene(scene, fileName, SaveOptions(), error);
}

bool saveScene(const Scene& scene, const std::string& fileName, const SaveOptions& options,
               std::string& error) {
    auto failed = [&](const std::string& file, const std::string& temporary) {
        error = file + ": cannot write: " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    };
    // Both files are written beside their targets and renamed over them, so a failed save leaves
    // the old ones whole.
    const std::string bufferFile = bufferFileFor(fileName);
    const bool buffering = options.bufferAbove != std::numeric_limits<std::size_t>::max();
    for (const std::string& target : {fileName, bufferFile}) {
        if (&target == &bufferFile && !buffering) break;
        if (const String refusal = outputRefusal(String(target)); !refusal.empty()) {
            error = target + ": will not write: " + refusal.str();
            return false;
        }
    }
    if (buffering) {
        // A buffer stands beside its scene file, which names it: a scene written to standard
        // output or to a device has no folder to put it in, nor a reader who could find it.
        struct stat target {};
        if (::stat(fileName.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
            error = fileName +
                    ": cannot write buffers beside it: it is not a regular file (write the scene "
                    "to a file, or save it without buffers)";
            return false;
        }
    }
    // The buffer goes to a temporary of its own too (named for this process, removed on failure
    // and on SIGINT or SIGTERM), which the writer fills once it has an array to put there.
    fileio::ReplacingFile bufferOut;
    if (buffering) {
        if (const int why = bufferOut.open(bufferFile); why != 0 || bufferOut.direct()) {
            error = bufferFile + ": cannot write: " +
                    (why == 0                      ? std::string("a buffer must be a regular file")
                     : bufferOut.problem().empty() ? std::string(std::strerror(why))
                                                   : bufferOut.problem());
            return false;
        }
    }
    const std::string bufferTemporary = bufferOut.temporaryPath();
    std::optional<buffers::Writer> writer;
    BufferOut out;
    if (buffering) {
        writer.emplace(bufferTemporary);
        out.writer = &*writer;
        out.name = std::filesystem::path(bufferFile).filename().string();
        out.above = options.bufferAbove;
    }
    std::vector<std::string> problems;
    const std::string text = sceneText(scene, problems, &out);
    if (!problems.empty()) {
        if (writer && writer->used()) std::remove(bufferTemporary.c_str());
        error = fileName + ": cannot save: " + problems.front();
        return false;
    }
    const bool buffered = writer && writer->used();
    if (out.failed || (writer && !writer->finish())) return failed(bufferFile, bufferTemporary);

    auto cleanUp = [&]() { bufferOut.discard(); };
    // The scene file goes to a temporary of its own (removed on failure and on SIGINT or
    // SIGTERM), or straight to standard output or a device.
    fileio::ReplacingFile file;
    if (const int why = file.open(fileName); why != 0) {
        const std::string what = file.problem().empty() ? std::strerror(why) : file.problem();
        error = fileName + ": cannot write: " + what;
        cleanUp();
        return false;
    }
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(file.fd(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = fileName + ": cannot write: " + std::strerror(n < 0 ? errno : EIO);
            file.discard();
            cleanUp();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // The old scene file refers to the old buffer by offsets: the old buffer is kept under
    // another name (this process's own, as the temporaries are) until the new scene file is in
    // place, and put back if it cannot be.
    const std::string previous = bufferFile + ".previous." + std::to_string(::getpid());
    bool kept = false;
    if (buffered) {
        std::remove(previous.c_str());
        kept = ::link(bufferFile.c_str(), previous.c_str()) == 0;
        if (const int why = bufferOut.commit(); why != 0) {
            file.discard();
            if (kept) std::remove(previous.c_str());
            errno = why;
            return failed(bufferFile, bufferTemporary);
        }
    }
    if (const int why = file.commit(); why != 0) {
        error = fileName + ": cannot write: " + std::strerror(why);
        if (kept) std::rename(previous.c_str(), bufferFile.c_str());
        return false;
    }
    if (kept) std::remove(previous.c_str());
    return true;
}

}  // namespace orvane
