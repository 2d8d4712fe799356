// Scene files: the JSON document described in docs/scene-format.md, read into and written from a
// Scene.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

#include "host/primitives.h"
#include "host/scene.h"
#include "host/scene_impl.h"

namespace orvane {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* FormatName = "orvane-scene";
constexpr int FormatVersion = 1;

struct LoadFailure {
    std::string message;
};

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

const char* jsonKind(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "an integer";
        case Json::value_t::number_float:
            return "a number";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "an object";
        default:
            return "an unsupported value";
    }
}

// Parses JSON through the SAX interface so that every syntax error, including numbers too large
// for a double, comes back with its byte position instead of an exception without one.
class JsonReader : public nlohmann::json_sax<Json> {
  public:
    explicit JsonReader(Json& result) : dom_(result, false) {}
    bool null() override { return dom_.null(); }
    bool boolean(bool v) override { return dom_.boolean(v); }
    bool number_integer(number_integer_t v) override { return dom_.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) override { return dom_.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& s) override {
        return dom_.number_float(v, s);
    }
    bool string(string_t& v) override { return dom_.string(v); }
    bool binary(binary_t& v) override { return dom_.binary(v); }
    bool start_object(std::size_t n) override { return dom_.start_object(n); }
    bool key(string_t& v) override { return dom_.key(v); }
    bool end_object() override { return dom_.end_object(); }
    bool start_array(std::size_t n) override { return dom_.start_array(n); }
    bool end_array() override { return dom_.end_array(); }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& e) override {
        position_ = position;
        std::string what = e.what();
        // Keep the reason; the library's own prefix and position are replaced by ours.
        if (auto p = what.find("] "); p != std::string::npos) what.erase(0, p + 2);
        if (what.rfind("parse error", 0) == 0) {
            if (auto p = what.find(": "); p != std::string::npos) what.erase(0, p + 2);
        }
        if (e.id == 406) {
            what = "number out of range: " + token;
            overflow_ = token;
        }
        reason_ = what;
        return false;
    }
    // The number text when parsing stopped at a number too large for a double.
    const std::string& overflow() const { return overflow_; }
    std::size_t position() const { return position_; }
    const std::string& reason() const { return reason_; }

  private:
    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    std::size_t position_ = 0;
    std::string reason_;
    std::string overflow_;
};

// A number too large for a double stops the JSON parser, which then cannot say which node holds
// it. The loader replaces such a number with a string carrying this mark and parses again, so
// the value fails where it is used, with the node and attribute in the message.
constexpr std::string_view OverflowMark = "\x01orvane number out of range: ";

bool isOverflow(const Json& j) {
    return j.is_string() && j.get_ref<const std::string&>().rfind(OverflowMark, 0) == 0;
}

// Line and column (both from 1) of the character before byte `position` (the parser's position
// is one past the offending character).
std::pair<int, int> lineAndColumn(const std::string& text, std::size_t position) {
    int line = 1, column = 0;
    const std::size_t end = std::min(position, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return {line, std::max(column, 1)};
}

// Scene files nest a dozen levels or so. Far deeper text is refused before it is parsed: the
// parsed tree is copied and quoted in messages by functions that recurse once per level.
constexpr int MaxNesting = 512;

// Byte position one past the bracket that opens level MaxNesting + 1 outside strings, or npos.
std::size_t nestingTooDeepAt(const std::string& text) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MaxNesting) return i + 1;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return std::string::npos;
}

// What the loader remembers of a node it made, for the checks after every node exists.
struct LoadedNode {
    Node node;
    std::string type;
    std::string name;
    int index = 0;
};

class Loader {
  public:
    Loader(Scene& scene, std::string sourceName)
        : scene_(scene), source_(std::move(sourceName)), unit_(scene.timeUnit()) {}

    void load(const Json& doc);
    // A value of an attribute type from JSON, failing with this loader's message prefix.
    Value valueOf(const Json& j, AttrType type) { return convert(j, type); }

  private:
    // A stack of places ("node \"a\" (#2)", "attribute \"points\"", "index 4") for messages.
    // Element loops name their place by a counter that is read only when a message is made, so
    // large arrays cost no text per element.
    struct PlaceEntry {
        std::string text;
        const std::size_t* index = nullptr;
    };
    class Place {
      public:
        Place(Loader& loader, std::string text) : loader_(loader) {
            loader_.places_.push_back({std::move(text)});
        }
        Place(Loader& loader, const char* word, const std::size_t& index) : loader_(loader) {
            loader_.places_.push_back({word, &index});
        }
        ~Place() { loader_.places_.pop_back(); }
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

      private:
        Loader& loader_;
    };

    [[noreturn]] void fail(const std::string& what) const {
        std::string message = source_ + ": ";
        for (const auto& place : places_) {
            message += place.text;
            if (place.index) message += " " + std::to_string(*place.index);
            message += ": ";
        }
        throw LoadFailure{message + what};
    }
    [[noreturn]] void failAt(std::size_t index, const std::string& what) {
        Place p(*this, "index " + std::to_string(index));
        fail(what);
    }

    void checkKeys(const Json& object, std::initializer_list<const char*> known);
    void readSettings(const Json& settings);
    void readNodes(const Json& nodes);
    void createNode(std::size_t index, const Json& desc, Node firstParent);
    void applyPrimitive(LoadedNode& loaded, const Json& primitive);
    void readAttributes(LoadedNode& loaded, const Json& attributes);
    void readAttribute(LoadedNode& loaded, const std::string& name, const Json& value);
    void readTrims(LoadedNode& loaded, const Json& trims);
    void checkShape(const LoadedNode& loaded);
    void checkMesh(const LoadedNode& loaded);
    void checkSurface(const LoadedNode& loaded);
    void checkCurve(const LoadedNode& loaded);
    void readConnections(const Json& connections);
    void readSets(const Json& sets);
    void resolveActiveCamera();

    void setValue(LoadedNode& loaded, const std::string& name, Value value);

    Node resolveNode(const std::string& nameOrPath) const;
    std::optional<DagPath> resolvePath(const std::string& path) const;

    void rejectOverflow(const Json& j);
    double number(const Json& j);
    double finiteNumber(const Json& j);
    int integer(const Json& j);
    float floatNumber(const Json& j);
    Double3 triple(const Json& j);
    Point point(const Json& j, bool allowWeight);
    Value convert(const Json& j, AttrType type);
    AttrType inferType(const Json& j);
    std::vector<Keyframe> readKeys(const Json& keys, AttrType type);

    Scene& scene_;
    std::string source_;
    std::vector<PlaceEntry> places_;
    TimeUnit unit_ = TimeUnit::Film;
    std::vector<LoadedNode> loaded_;
    std::optional<std::string> activeCamera_;
};

void Loader::checkKeys(const Json& object, std::initializer_list<const char*> known) {
    for (const auto& item : object.items()) {
        const std::string& key = item.key();
        if (std::none_of(known.begin(), known.end(), [&](const char* k) { return key == k; })) {
            std::string list;
            for (const char* k : known) list += (list.empty() ? "" : ", ") + inQuotes(k);
            fail("unknown key " + inQuotes(key) + " (expected " + list + ")");
        }
    }
}

void Loader::rejectOverflow(const Json& j) {
    if (isOverflow(j)) {
        fail("number out of range: " + j.get<std::string>().substr(OverflowMark.size()) +
             " is too large for a double");
    }
}

double Loader::number(const Json& j) {
    rejectOverflow(j);
    if (!j.is_number()) fail(std::string("expected a number, got ") + jsonKind(j));
    return j.get<double>();
}

double Loader::finiteNumber(const Json& j) {
    const double value = number(j);
    if (!std::isfinite(value)) fail("number is not finite");
    return value;
}

int Loader::integer(const Json& j) {
    rejectOverflow(j);
    if (!j.is_number()) fail(std::string("expected an integer, got ") + jsonKind(j));
    if (j.is_number_unsigned()) {
        if (j.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
            fail("integer out of range: " + j.dump());
        }
        return static_cast<int>(j.get<std::uint64_t>());
    }
    if (j.is_number_integer()) {
        const auto v = j.get<std::int64_t>();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
            fail("integer out of range: " + j.dump());
        }
        return static_cast<int>(v);
    }
    const double v = j.get<double>();
    if (!std::isfinite(v) || v != std::floor(v)) fail("expected an integer, got " + j.dump());
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        fail("integer out of range: " + j.dump());
    }
    return static_cast<int>(v);
}

float Loader::floatNumber(const Json& j) {
    const double v = finiteNumber(j);
    if (std::fabs(v) > std::numeric_limits<float>::max()) {
        fail("number out of range for a float: " + j.dump());
    }
    return static_cast<float>(v);
}

Double3 Loader::triple(const Json& j) {
    if (!j.is_array() || j.size() != 3) {
        fail(std::string("expected 3 numbers [x, y, z], got ") +
             (j.is_array() ? std::to_string(j.size()) + " values" : jsonKind(j)));
    }
    Double3 out;
    std::size_t i = 0;
    Place p(*this, "index", i);
    for (; i < 3; ++i) out[i] = finiteNumber(j[i]);
    return out;
}

Point Loader::point(const Json& j, bool allowWeight) {
    const bool sizeOk = j.is_array() && (j.size() == 3 || (allowWeight && j.size() == 4));
    if (!sizeOk) {
        fail(std::string("expected ") + (allowWeight ? "[x, y, z] or [x, y, z, w]" : "[x, y, z]") +
             ", got " + (j.is_array() ? std::to_string(j.size()) + " values" : jsonKind(j)));
    }
    double c[4] = {0, 0, 0, 1};
    std::size_t i = 0;
    Place p(*this, "component", i);
    for (; i < j.size(); ++i) c[i] = finiteNumber(j[i]);
    return Point{c[0], c[1], c[2], c[3]};
}

Value Loader::convert(const Json& j, AttrType type) {
    rejectOverflow(j);
    auto elements = [&](auto read) {
        if (!j.is_array()) fail(std::string("expected an array, got ") + jsonKind(j));
        using T = decltype(read(j[0]));
        std::vector<T> out;
        out.reserve(j.size());
        std::size_t i = 0;
        Place p(*this, "index", i);
        for (; i < j.size(); ++i) out.push_back(read(j[i]));
        return out;
    };
    switch (type) {
        case AttrType::Bool:
            if (!j.is_boolean()) fail(std::string("expected true or false, got ") + jsonKind(j));
            return j.get<bool>();
        case AttrType::Int:
            return integer(j);
        case AttrType::Double:
            return finiteNumber(j);
        case AttrType::String:
            if (!j.is_string()) fail(std::string("expected a string, got ") + jsonKind(j));
            if (j.get_ref<const std::string&>().find('\0') != std::string::npos) {
                fail("a string cannot contain a NUL character");
            }
            return j.get<std::string>();
        case AttrType::Time:
            return Time(finiteNumber(j), unit_);
        case AttrType::Double3:
            return triple(j);
        case AttrType::Matrix: {
            if (!j.is_array() || j.size() != 16) {
                fail(std::string("expected a matrix of 16 numbers (row by row), got ") +
                     (j.is_array() ? std::to_string(j.size()) + " values" : jsonKind(j)));
            }
            Matrix m;
            std::size_t i = 0;
            Place p(*this, "index", i);
            for (; i < 16; ++i) m(i / 4, i % 4) = finiteNumber(j[i]);
            return m;
        }
        case AttrType::IntArray:
            return IntArray(elements([&](const Json& e) { return integer(e); }));
        case AttrType::FloatArray:
            return FloatArray(elements([&](const Json& e) { return floatNumber(e); }));
        case AttrType::DoubleArray:
            return DoubleArray(elements([&](const Json& e) { return finiteNumber(e); }));
        case AttrType::PointArray:
            return PointArray(elements([&](const Json& e) { return point(e, true); }));
        case AttrType::VectorArray:
            return FloatVectorArray(elements([&](const Json& e) {
                if (!e.is_array() || e.size() != 3) {
                    fail(std::string("expected [x, y, z], got ") +
                         (e.is_array() ? std::to_string(e.size()) + " values" : jsonKind(e)));
                }
                FloatVector v;
                float* c[3] = {&v.x, &v.y, &v.z};
                std::size_t i = 0;
                Place p(*this, "component", i);
                for (; i < 3; ++i) *c[i] = floatNumber(e[i]);
                return v;
            }));
        case AttrType::Message:
        case AttrType::Compound:
            break;
    }
    fail(std::string("a ") + attrTypeName(type) + " attribute holds no value");
}

// The type a new attribute gets from its JSON value; ambiguous values need the explicit form.
AttrType Loader::inferType(const Json& j) {
    rejectOverflow(j);
    if (j.is_boolean()) return AttrType::Bool;
    if (j.is_number_integer()) return AttrType::Int;
    if (j.is_number()) return AttrType::Double;
    if (j.is_string()) return AttrType::String;
    if (j.is_array() && !j.empty()) {
        const bool numbers =
            std::all_of(j.begin(), j.end(), [](const Json& e) { return e.is_number(); });
        if (numbers) {
            if (j.size() == 3) return AttrType::Double3;
            if (j.size() == 16) return AttrType::Matrix;
            const bool ints = std::all_of(j.begin(), j.end(),
                                          [](const Json& e) { return e.is_number_integer(); });
            return ints ? AttrType::IntArray : AttrType::DoubleArray;
        }
        if (j[0].is_array()) return AttrType::PointArray;
    }
    fail(std::string("cannot tell the type of a new attribute from ") + jsonKind(j) +
         (j.is_array() && j.empty() ? " that is empty" : "") +
         "; write {\"type\": ..., \"value\": ...}");
}

std::vector<Keyframe> Loader::readKeys(const Json& keys, AttrType type) {
    if (!keys.is_array() || keys.empty()) {
        fail(
            "\"keys\" must be a non-empty array of [frame, value] or [frame, value, "
            "interpolation]");
    }
    std::vector<Keyframe> out;
    std::set<double> frames;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        Place p(*this, "key " + std::to_string(i));
        const Json& key = keys[i];
        if (!key.is_array() || key.size() < 2 || key.size() > 3) {
            fail("expected [frame, value] or [frame, value, \"step\"|\"linear\"|\"smooth\"]");
        }
        Keyframe k;
        {
            Place f(*this, "frame");
            k.frame = finiteNumber(key[0]);
        }
        if (!frames.insert(k.frame).second) fail("a second key at frame " + key[0].dump());
        k.value = convert(key[1], type);
        if (key.size() == 3) {
            if (!key[2].is_string() ||
                !interpolationFromName(key[2].get<std::string>(), k.interpolation)) {
                fail("interpolation must be \"step\", \"linear\" or \"smooth\", got " +
                     key[2].dump());
            }
        }
        if (!out.empty()) {
            const auto size = [](const Value& v) -> std::optional<std::size_t> {
                return std::visit(
                    [](const auto& x) -> std::optional<std::size_t> {
                        using T = std::decay_t<decltype(x)>;
                        if constexpr (requires { x.size(); } && !std::is_same_v<T, std::string> &&
                                      !std::is_same_v<T, Double3>) {
                            return x.size();
                        } else {
                            return std::nullopt;
                        }
                    },
                    v);
            };
            const auto first = size(out.front().value), here = size(k.value);
            if (first && here && *first != *here) {
                fail("has " + std::to_string(*here) + " elements but key 0 has " +
                     std::to_string(*first) + " (every key of an array must have the same length)");
            }
        }
        out.push_back(std::move(k));
    }
    return out;
}

void Loader::setValue(LoadedNode& loaded, const std::string& name, Value value) {
    try {
        scene_.set(loaded.node, name, value);
    } catch (const SceneError& e) {
        fail(e.message);
    }
}

void Loader::readSettings(const Json& settings) {
    Place place(*this, "settings");
    if (!settings.is_object()) fail(std::string("expected an object, got ") + jsonKind(settings));
    checkKeys(settings, {"timeUnit", "playbackRange", "currentTime", "activeCamera"});
    if (settings.contains("timeUnit")) {
        Place p(*this, "timeUnit");
        const Json& u = settings["timeUnit"];
        if (!u.is_string() || !timeUnitFromName(u.get<std::string>(), unit_)) {
            fail("unknown time unit " + u.dump() +
                 " (film, pal, ntsc, game, show, palf, ntscf, sec, min, hour, millisec)");
        }
    }
    scene_.setTimeUnit(unit_);
    if (settings.contains("playbackRange")) {
        Place p(*this, "playbackRange");
        const Json& r = settings["playbackRange"];
        if (!r.is_array() || r.size() != 2) fail("expected [start, end]");
        double start, end;
        {
            Place i(*this, "index 0");
            start = finiteNumber(r[0]);
        }
        {
            Place i(*this, "index 1");
            end = finiteNumber(r[1]);
        }
        if (end < start) fail("end " + r[1].dump() + " is before start " + r[0].dump());
        scene_.setPlaybackRange(start, end);
    }
    if (settings.contains("currentTime")) {
        Place p(*this, "currentTime");
        scene_.setCurrentFrame(finiteNumber(settings["currentTime"]));
    }
    if (settings.contains("activeCamera")) {
        Place p(*this, "activeCamera");
        const Json& c = settings["activeCamera"];
        if (!c.is_string() || c.get<std::string>().empty()) fail("expected a camera name or path");
        activeCamera_ = c.get<std::string>();
    }
}

Node Loader::resolveNode(const std::string& nameOrPath) const {
    if (nameOrPath.empty()) return Node();
    if (nameOrPath == "|") return scene_.world();
    return scene_.findNode(String(nameOrPath));
}

std::optional<DagPath> Loader::resolvePath(const std::string& path) const {
    const Node node = resolveNode(path);
    if (node.isNull() || !node.hasFn(Fn::DagNode)) return std::nullopt;
    DagPathArray paths;
    if (!ok(DagNodeFn(node).getAllPaths(paths))) return std::nullopt;
    for (const DagPath& p : paths) {
        if (p.fullPathName().str() == path) return p;
    }
    return std::nullopt;
}

void Loader::readNodes(const Json& nodes) {
    if (!nodes.is_array()) {
        Place p(*this, "nodes");
        fail(std::string("expected an array of nodes, got ") + jsonKind(nodes));
    }
    // A node is made once its first parent exists; extra parents are added as soon as both ends
    // exist, so a file written in creation order is rebuilt in the same order.
    struct Pending {
        std::size_t index;
        std::vector<std::string> parents;
        std::size_t parentsDone = 0;
        bool created = false;
    };
    std::vector<Pending> pending;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Json& desc = nodes[i];
        std::string label = "node " + std::to_string(i);
        if (desc.is_object() && desc.contains("name") && desc["name"].is_string()) {
            label = "node " + inQuotes(desc["name"].get<std::string>()) + " (#" +
                    std::to_string(i) + ")";
        }
        Place p(*this, label);
        if (!desc.is_object()) fail(std::string("expected an object, got ") + jsonKind(desc));
        checkKeys(desc, {"type", "name", "parents", "attributes", "primitive", "trims"});
        if (!desc.contains("type") || !desc["type"].is_string() ||
            desc["type"].get<std::string>().empty()) {
            fail("needs a \"type\" string");
        }
        if (!desc.contains("name") || !desc["name"].is_string() ||
            desc["name"].get<std::string>().empty()) {
            fail("needs a non-empty \"name\" string");
        }
        const std::string name = desc["name"].get<std::string>();
        if (name.find_first_of("|.[]") != std::string::npos) {
            fail("a node name cannot contain '|', '.', '[' or ']'");
        }
        // Names reach C strings (RenderMan requests among them), which end at a NUL.
        if (name.find('\0') != std::string::npos) {
            fail("a node name cannot contain a NUL character");
        }
        Pending entry{i, {}};
        if (desc.contains("parents")) {
            Place pp(*this, "parents");
            const Json& parents = desc["parents"];
            if (!parents.is_array()) fail("expected an array of node names or |paths");
            for (std::size_t k = 0; k < parents.size(); ++k) {
                if (!parents[k].is_string() || parents[k].get<std::string>().empty()) {
                    failAt(k, "expected a node name or |path");
                }
                entry.parents.push_back(parents[k].get<std::string>());
            }
        }
        pending.push_back(std::move(entry));
    }
    loaded_.resize(nodes.size());

    auto label = [&](std::size_t i) {
        return "node " + inQuotes(nodes[i]["name"].get<std::string>()) + " (#" + std::to_string(i) +
               ")";
    };
    // Names of the file's nodes, to tell a parent that is missing from one not made yet.
    auto inFile = [&](const std::string& nameOrPath) {
        const std::string leaf = nameOrPath.substr(nameOrPath.rfind('|') + 1);
        return std::any_of(nodes.begin(), nodes.end(),
                           [&](const Json& n) { return n["name"].get<std::string>() == leaf; });
    };
    auto addParents = [&](Pending& entry) {
        Place p(*this, label(entry.index));
        LoadedNode& loaded = loaded_[entry.index];
        while (entry.parentsDone < entry.parents.size()) {
            const std::string& parentName = entry.parents[entry.parentsDone];
            const Node parent = resolveNode(parentName);
            if (parent.isNull()) return false;
            Place pp(*this, "parents");
            Place pi(*this, "index " + std::to_string(entry.parentsDone));
            if (!parent.hasFn(Fn::DagNode)) {
                fail("parent " + inQuotes(parentName) + " is not a DAG node");
            }
            if (!loaded.node.hasFn(Fn::DagNode)) {
                fail("a " + loaded.type + " node is not in the DAG and cannot have parents");
            }
            try {
                if (entry.parentsDone > 0) scene_.addParent(loaded.node, parent);
            } catch (const SceneError& e) {
                fail(e.message);
            }
            ++entry.parentsDone;
        }
        return true;
    };

    bool progress = true;
    while (progress) {
        progress = false;
        for (Pending& entry : pending) {
            if (!entry.created) {
                Node firstParent;
                if (!entry.parents.empty()) {
                    firstParent = resolveNode(entry.parents[0]);
                    if (firstParent.isNull()) continue;
                }
                createNode(entry.index, nodes[entry.index], firstParent);
                entry.created = true;
                entry.parentsDone = entry.parents.empty() ? 0 : 1;
                progress = true;
            }
            if (entry.parentsDone < entry.parents.size() && addParents(entry)) progress = true;
        }
    }
    // No place is open here, so a failure can name its own.
    auto failParent = [&](std::size_t node, std::size_t parent, const std::string& what) {
        places_ = {{label(node)}, {"parents"}, {"index " + std::to_string(parent)}};
        fail(what);
    };
    for (Pending& entry : pending) {
        if (entry.created && entry.parentsDone >= entry.parents.size()) continue;
        // Follow what each node waits for: a parent that is not in the file, a path that names
        // no node, or a chain that comes back to where it started.
        std::string chain = nodes[entry.index]["name"].get<std::string>();
        std::set<std::size_t> seen{entry.index};
        std::size_t at = entry.index;
        for (;;) {
            const Pending& e = pending[at];
            const std::size_t missingAt = e.created ? e.parentsDone : 0;
            const std::string& parentName = e.parents[missingAt];
            const std::string leaf = parentName.substr(parentName.rfind('|') + 1);
            if (!inFile(parentName)) {
                failParent(at, missingAt, "parent " + inQuotes(parentName) + " is not in the file");
            }
            chain += " -> " + leaf;
            auto waiting = std::find_if(pending.begin(), pending.end(), [&](const Pending& c) {
                return nodes[c.index]["name"].get<std::string>() == leaf && !c.created;
            });
            if (waiting == pending.end()) {
                failParent(at, missingAt, "no node at path " + inQuotes(parentName));
            }
            if (!seen.insert(waiting->index).second) {
                failParent(entry.index, entry.created ? entry.parentsDone : 0,
                           "parent cycle: " + chain);
            }
            at = waiting->index;
        }
    }
    for (const LoadedNode& loaded : loaded_) {
        Place p(*this, label(static_cast<std::size_t>(loaded.index)));
        checkShape(loaded);
    }
}

void Loader::createNode(std::size_t index, const Json& desc, Node firstParent) {
    LoadedNode& loaded = loaded_[index];
    loaded.index = static_cast<int>(index);
    loaded.type = desc["type"].get<std::string>();
    loaded.name = desc["name"].get<std::string>();
    Place p(*this, "node " + inQuotes(loaded.name) + " (#" + std::to_string(index) + ")");
    if (!firstParent.isNull() && !firstParent.hasFn(Fn::DagNode)) {
        Place pp(*this, "parents");
        failAt(0,
               "parent " + inQuotes(desc["parents"][0].get<std::string>()) + " is not a DAG node");
    }
    try {
        loaded.node = scene_.createNode(String(loaded.type), String(loaded.name), firstParent);
    } catch (const SceneError& e) {
        fail(e.message);
    }
    if (!firstParent.isNull() && !loaded.node.hasFn(Fn::DagNode)) {
        Place pp(*this, "parents");
        fail("a " + loaded.type + " node is not in the DAG and cannot have parents");
    }
    if (desc.contains("primitive")) applyPrimitive(loaded, desc["primitive"]);
    if (desc.contains("attributes")) readAttributes(loaded, desc["attributes"]);
    if (desc.contains("trims")) readTrims(loaded, desc["trims"]);
}

void Loader::applyPrimitive(LoadedNode& loaded, const Json& primitive) {
    Place place(*this, "primitive");
    if (!primitive.is_object()) fail(std::string("expected an object, got ") + jsonKind(primitive));
    if (!primitive.contains("type") || !primitive["type"].is_string()) {
        fail(
            "needs a \"type\": polyCube, polyPlane, polySphere, nurbsSphere, nurbsPlane or "
            "nurbsCylinder");
    }
    const std::string type = primitive["type"].get<std::string>();
    auto size = [&](const char* key, double fallback) {
        if (!primitive.contains(key)) return fallback;
        Place p(*this, key);
        const double v = finiteNumber(primitive[key]);
        if (v <= 0) fail("must be greater than 0, got " + primitive[key].dump());
        return v;
    };
    auto count = [&](const char* key, int fallback, int least, int most = 100000) {
        if (!primitive.contains(key)) return fallback;
        Place p(*this, key);
        const int v = integer(primitive[key]);
        if (v < least || v > most) {
            fail("must be from " + std::to_string(least) + " to " + std::to_string(most) +
                 ", got " + std::to_string(v));
        }
        return v;
    };
    const bool polygonal = type.rfind("poly", 0) == 0;
    const char* wants = polygonal ? "mesh" : "nurbsSurface";
    auto expectNode = [&]() {
        if (loaded.type != wants) {
            fail("a " + type + " primitive belongs on a " + wants + " node, not a " + loaded.type);
        }
    };
    std::optional<primitives::MeshData> mesh;
    std::optional<primitives::NurbsData> surface;
    if (type == "polyCube") {
        checkKeys(primitive, {"type", "width", "height", "depth"});
        expectNode();
        const double width = size("width", 1), height = size("height", 1);
        mesh = primitives::polyCube(width, height, size("depth", 1));
    } else if (type == "polyPlane") {
        checkKeys(primitive, {"type", "width", "height", "subdivisionsX", "subdivisionsY"});
        expectNode();
        const double width = size("width", 1), height = size("height", 1);
        const int x = count("subdivisionsX", 10, 1);
        mesh = primitives::polyPlane(width, height, x, count("subdivisionsY", 10, 1));
    } else if (type == "polySphere") {
        checkKeys(primitive, {"type", "radius", "subdivisionsAxis", "subdivisionsHeight"});
        expectNode();
        const double radius = size("radius", 1);
        const int axis = count("subdivisionsAxis", 20, 3);
        mesh = primitives::polySphere(radius, axis, count("subdivisionsHeight", 20, 2));
    } else if (type == "nurbsSphere") {
        checkKeys(primitive, {"type", "radius", "sections", "spans"});
        expectNode();
        const double radius = size("radius", 1);
        const int sections = count("sections", 8, 3);
        surface = primitives::nurbsSphere(radius, sections, count("spans", 4, 1));
    } else if (type == "nurbsPlane") {
        checkKeys(primitive, {"type", "width", "length", "patchesU", "patchesV", "degree"});
        expectNode();
        const double width = size("width", 1), length = size("length", 1);
        const int patchesU = count("patchesU", 1, 1), patchesV = count("patchesV", 1, 1);
        surface =
            primitives::nurbsPlane(width, length, patchesU, patchesV, count("degree", 3, 1, 7));
    } else if (type == "nurbsCylinder") {
        checkKeys(primitive, {"type", "radius", "height", "sections", "spans"});
        expectNode();
        const double radius = size("radius", 1), height = size("height", 2);
        const int sections = count("sections", 8, 3);
        surface = primitives::nurbsCylinder(radius, height, sections, count("spans", 1, 1));
    } else {
        Place p(*this, "type");
        fail("unknown primitive " + inQuotes(type) +
             " (polyCube, polyPlane, polySphere, nurbsSphere, nurbsPlane, nurbsCylinder)");
    }
    if (mesh) {
        setValue(loaded, "points", std::move(mesh->points));
        setValue(loaded, "polygonCounts", std::move(mesh->polygonCounts));
        setValue(loaded, "polygonConnects", std::move(mesh->polygonConnects));
        setValue(loaded, "normals", std::move(mesh->normals));
        setValue(loaded, "normalIds", std::move(mesh->normalIds));
        setValue(loaded, "uValues", std::move(mesh->uValues));
        setValue(loaded, "vValues", std::move(mesh->vValues));
        setValue(loaded, "uvIds", std::move(mesh->uvIds));
    } else {
        setValue(loaded, "degreeU", surface->degreeU);
        setValue(loaded, "degreeV", surface->degreeV);
        setValue(loaded, "cvCountU", surface->cvCountU);
        setValue(loaded, "cvCountV", surface->cvCountV);
        setValue(loaded, "cvs", std::move(surface->cvs));
        setValue(loaded, "knotsU", std::move(surface->knotsU));
        setValue(loaded, "knotsV", std::move(surface->knotsV));
    }
}

void Loader::readAttributes(LoadedNode& loaded, const Json& attributes) {
    if (!attributes.is_object()) {
        Place p(*this, "attributes");
        fail(std::string("expected an object of attribute names and values, got ") +
             jsonKind(attributes));
    }
    for (const auto& [name, value] : attributes.items()) {
        Place p(*this, "attribute " + inQuotes(name));
        readAttribute(loaded, name, value);
    }
}

void Loader::readAttribute(LoadedNode& loaded, const std::string& name, const Json& value) {
    if (name.empty() || name.find_first_of("|.[] ") != std::string::npos) {
        fail("not a valid attribute name");
    }
    // Mesh UVs as pairs: a shorthand for uValues and vValues.
    if (name == "uvs" && loaded.type == "mesh") {
        if (!value.is_array())
            fail(std::string("expected an array of [u, v], got ") + jsonKind(value));
        FloatArray u, v;
        std::size_t i = 0;
        Place p(*this, "index", i);
        for (; i < value.size(); ++i) {
            if (!value[i].is_array() || value[i].size() != 2) fail("expected [u, v]");
            u.push_back(floatNumber(value[i][0]));
            v.push_back(floatNumber(value[i][1]));
        }
        setValue(loaded, "uValues", std::move(u));
        setValue(loaded, "vValues", std::move(v));
        return;
    }

    const AttributeData* existing = loaded.node.data()->findAttribute(name);
    const Json* plain = &value;
    const Json* keys = nullptr;
    std::optional<AttrType> explicitType;
    bool isArray = false;
    if (value.is_object()) {
        checkKeys(value, {"type", "value", "keys", "array"});
        if (value.contains("type")) {
            Place p(*this, "type");
            AttrType t;
            if (!value["type"].is_string() ||
                !attrTypeFromName(value["type"].get<std::string>(), t)) {
                fail("unknown attribute type " + value["type"].dump());
            }
            explicitType = t;
        }
        if (value.contains("array")) {
            if (!value["array"].is_boolean()) fail("\"array\" must be true or false");
            isArray = value["array"].get<bool>();
        }
        plain = value.contains("value") ? &value["value"] : nullptr;
        keys = value.contains("keys") ? &value["keys"] : nullptr;
        if (plain && keys) fail("give either \"value\" or \"keys\", not both");
        if (!plain && !keys && !explicitType) fail("needs \"value\", \"keys\" or \"type\"");
    }
    AttrType type;
    if (existing) {
        type = existing->type;
        if (explicitType && *explicitType != type) {
            fail(std::string("is a ") + attrTypeName(type) + " attribute, not " +
                 attrTypeName(*explicitType));
        }
    } else if (explicitType) {
        type = *explicitType;
    } else {
        type = inferType(keys ? ((*keys).is_array() && !(*keys).empty() && (*keys)[0].is_array() &&
                                         (*keys)[0].size() >= 2
                                     ? (*keys)[0][1]
                                     : Json())
                              : *plain);
    }

    if (!existing && (type == AttrType::Message || type == AttrType::Compound || !plain)) {
        try {
            scene_.addAttribute(loaded.node, String(name), type, isArray);
        } catch (const SceneError& e) {
            fail(e.message);
        }
    }
    if (type == AttrType::Message || type == AttrType::Compound) {
        if (plain || keys)
            fail(std::string("a ") + attrTypeName(type) + " attribute holds no value");
        return;
    }
    if (keys) {
        try {
            scene_.setKeys(loaded.node, String(name), readKeys(*keys, type));
        } catch (const SceneError& e) {
            fail(e.message);
        }
    } else if (plain) {
        setValue(loaded, name, convert(*plain, type));
    }
}

void Loader::readTrims(LoadedNode& loaded, const Json& trims) {
    Place place(*this, "trims");
    if (loaded.type != "nurbsSurface") fail("only a nurbsSurface node has trims");
    auto list = [&](const Json& j, const char* key) -> const Json& {
        if (!j.is_object() || !j.contains(key) || !j[key].is_array()) {
            fail(std::string("expected {\"") + key + "\": [...]}");
        }
        checkKeys(j, {key});
        return j[key];
    };
    if (!trims.is_array()) fail("expected an array of regions");
    std::vector<TrimRegionData> regions;
    for (std::size_t r = 0; r < trims.size(); ++r) {
        Place pr(*this, "region " + std::to_string(r));
        TrimRegionData region;
        const Json& boundaries = list(trims[r], "boundaries");
        for (std::size_t b = 0; b < boundaries.size(); ++b) {
            Place pb(*this, "boundary " + std::to_string(b));
            TrimBoundaryData boundary;
            const Json& edges = list(boundaries[b], "edges");
            for (std::size_t e = 0; e < edges.size(); ++e) {
                Place pe(*this, "edge " + std::to_string(e));
                TrimEdgeData edge;
                const Json& curves = list(edges[e], "curves");
                for (std::size_t c = 0; c < curves.size(); ++c) {
                    Place pc(*this, "curve " + std::to_string(c));
                    const Json& desc = curves[c];
                    if (!desc.is_object()) fail("expected {\"degree\", \"cvs\", \"knots\"}");
                    checkKeys(desc, {"degree", "cvs", "knots"});
                    if (!desc.contains("cvs") || !desc.contains("knots")) {
                        fail("needs \"cvs\" and \"knots\"");
                    }
                    TrimCurveData curve;
                    if (desc.contains("degree")) {
                        Place p(*this, "degree");
                        curve.degree = integer(desc["degree"]);
                        if (curve.degree < 1) fail("must be at least 1");
                    }
                    {
                        Place p(*this, "cvs");
                        const Json& cvs = desc["cvs"];
                        if (!cvs.is_array()) fail("expected an array of [u, v] or [u, v, w]");
                        for (std::size_t i = 0; i < cvs.size(); ++i) {
                            Place pi(*this, "index " + std::to_string(i));
                            const Json& cv = cvs[i];
                            if (!cv.is_array() || (cv.size() != 2 && cv.size() != 3)) {
                                fail("expected [u, v] or [u, v, w]");
                            }
                            Point pt{finiteNumber(cv[0]), finiteNumber(cv[1]), 0,
                                     cv.size() == 3 ? finiteNumber(cv[2]) : 1.0};
                            if (pt.w <= 0) fail("weight must be greater than 0");
                            curve.cvs.push_back(pt);
                        }
                        if (static_cast<int>(curve.cvs.size()) < curve.degree + 1) {
                            fail("a degree " + std::to_string(curve.degree) +
                                 " curve needs at least " + std::to_string(curve.degree + 1) +
                                 " cvs, got " + std::to_string(curve.cvs.size()));
                        }
                    }
                    {
                        Place p(*this, "knots");
                        curve.knots =
                            std::get<DoubleArray>(convert(desc["knots"], AttrType::DoubleArray));
                        const std::size_t want = curve.cvs.size() + curve.degree - 1;
                        if (curve.knots.size() != want) {
                            fail("has " + std::to_string(curve.knots.size()) + " knots; " +
                                 std::to_string(curve.cvs.size()) + " cvs of degree " +
                                 std::to_string(curve.degree) + " need " + std::to_string(want));
                        }
                        for (std::size_t i = 1; i < curve.knots.size(); ++i) {
                            if (curve.knots[i] < curve.knots[i - 1]) {
                                failAt(i, "knots must not decrease");
                            }
                        }
                    }
                    edge.curves.push_back(std::move(curve));
                }
                boundary.edges.push_back(std::move(edge));
            }
            region.boundaries.push_back(std::move(boundary));
        }
        regions.push_back(std::move(region));
    }
    try {
        scene_.setTrims(loaded.node, std::move(regions));
    } catch (const SceneError& e) {
        fail(e.message);
    }
}

void Loader::checkShape(const LoadedNode& loaded) {
    if (loaded.type == "mesh") checkMesh(loaded);
    if (loaded.type == "nurbsSurface") checkSurface(loaded);
    if (loaded.type == "nurbsCurve") checkCurve(loaded);
}

// What a node holds for an attribute, read back from the scene without evaluating it: each key's
// value when keyed, else the static value, else the default.
struct Held {
    std::vector<const Value*> values;
    bool keyed = false;

    template <typename T>
    const T& first() const {
        static const T none{};
        const T* v = values.empty() ? nullptr : std::get_if<T>(values.front());
        return v ? *v : none;
    }
};

Held held(const Node& node, const std::string& name) {
    Held out;
    NodeData* data = node.data();
    const AttributeData* attribute = data->findAttribute(name);
    if (!attribute) return out;
    const AttributeState* state = data->state(attribute->slot);
    if (state && !state->keys.empty()) {
        out.keyed = true;
        for (const Keyframe& k : state->keys) out.values.push_back(&k.value);
    } else if (state && state->value) {
        out.values.push_back(&*state->value);
    } else {
        out.values.push_back(&attribute->defaultValue);
    }
    return out;
}

void Loader::checkMesh(const LoadedNode& loaded) {
    auto topology = [&](const char* name) -> const IntArray& {
        const Held h = held(loaded.node, name);
        if (h.keyed) {
            Place p(*this, std::string("attribute ") + inQuotes(name));
            fail("cannot be keyed: the mesh's topology is fixed");
        }
        return h.first<IntArray>();
    };
    const IntArray& counts = topology("polygonCounts");
    const IntArray& connects = topology("polygonConnects");
    const IntArray& normalIds = topology("normalIds");
    const IntArray& uvIds = topology("uvIds");
    std::size_t corners = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] < 3) {
            Place p(*this, "attribute \"polygonCounts\"");
            failAt(i, "a polygon needs at least 3 corners, got " + std::to_string(counts[i]));
        }
        corners += static_cast<std::size_t>(counts[i]);
    }
    if (corners != connects.size()) {
        Place p(*this, "attribute \"polygonConnects\"");
        fail("has " + std::to_string(connects.size()) + " corners but polygonCounts adds up to " +
             std::to_string(corners));
    }
    auto checkIds = [&](const char* name, const IntArray& ids, std::size_t limit,
                        const char* what) {
        Place p(*this, std::string("attribute ") + inQuotes(name));
        if (ids.size() != corners) {
            fail("has " + std::to_string(ids.size()) + " entries; the mesh has " +
                 std::to_string(corners) + " polygon corners");
        }
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] < 0 || static_cast<std::size_t>(ids[i]) >= limit) {
                failAt(i, "refers to " + std::string(what) + " " + std::to_string(ids[i]) +
                              " but there are " + std::to_string(limit));
            }
        }
    };
    // Keys of one attribute all have the same length, so the first stands for all.
    checkIds("polygonConnects", connects, held(loaded.node, "points").first<PointArray>().size(),
             "point");
    const std::size_t normalCount = held(loaded.node, "normals").first<FloatVectorArray>().size();
    if (normalCount > 0) {
        checkIds("normalIds", normalIds, normalCount, "normal");
    } else if (!normalIds.empty()) {
        Place p(*this, "attribute \"normalIds\"");
        fail("given without normals");
    }
    const Held us = held(loaded.node, "uValues"), vs = held(loaded.node, "vValues");
    const std::size_t uvCount = us.first<FloatArray>().size();
    if (us.keyed != vs.keyed || vs.first<FloatArray>().size() != uvCount) {
        Place p(*this, "attribute \"vValues\"");
        fail("has " + std::to_string(vs.first<FloatArray>().size()) + " values but uValues has " +
             std::to_string(uvCount));
    }
    if (uvCount > 0) {
        checkIds("uvIds", uvIds, uvCount, "UV");
    } else if (!uvIds.empty()) {
        Place p(*this, "attribute \"uvIds\"");
        fail("given without uValues and vValues");
    }
}

void Loader::checkSurface(const LoadedNode& loaded) {
    auto layout = [&](const char* name) -> const Held {
        Held h = held(loaded.node, name);
        if (h.keyed) {
            Place p(*this, std::string("attribute ") + inQuotes(name));
            fail("cannot be keyed: the surface's layout is fixed");
        }
        return h;
    };
    const int degreeU = layout("degreeU").first<int>(), degreeV = layout("degreeV").first<int>();
    const int countU = layout("cvCountU").first<int>(), countV = layout("cvCountV").first<int>();
    for (auto [name, degree] : {std::pair{"degreeU", degreeU}, {"degreeV", degreeV}}) {
        if (degree < 1) {
            Place p(*this, std::string("attribute ") + inQuotes(name));
            fail("must be at least 1, got " + std::to_string(degree));
        }
    }
    for (auto [name, count, degree] :
         {std::tuple{"cvCountU", countU, degreeU}, std::tuple{"cvCountV", countV, degreeV}}) {
        if (count < degree + 1) {
            Place p(*this, std::string("attribute ") + inQuotes(name));
            fail(std::string(count < 0 ? "cannot be negative: " : "too small: ") +
                 std::to_string(count) + " (degree " + std::to_string(degree) + " needs at least " +
                 std::to_string(degree + 1) + ")");
        }
    }
    const Held cvs = held(loaded.node, "cvs");
    const std::size_t want = static_cast<std::size_t>(countU) * static_cast<std::size_t>(countV);
    for (std::size_t k = 0; k < cvs.values.size(); ++k) {
        const auto* points = std::get_if<PointArray>(cvs.values[k]);
        Place p(*this, "attribute \"cvs\"");
        std::optional<Place> key;
        if (cvs.keyed) key.emplace(*this, "key " + std::to_string(k));
        if (!points || points->size() != want) {
            fail("has " + std::to_string(points ? points->size() : 0) +
                 " cvs; cvCountU * cvCountV is " + std::to_string(countU) + " * " +
                 std::to_string(countV) + " = " + std::to_string(want));
        }
        for (std::size_t i = 0; i < points->size(); ++i) {
            if ((*points)[i].w <= 0) failAt(i, "weight must be greater than 0");
        }
    }
    for (auto [name, count, degree] :
         {std::tuple{"knotsU", countU, degreeU}, std::tuple{"knotsV", countV, degreeV}}) {
        const Held h = layout(name);
        Place p(*this, std::string("attribute ") + inQuotes(name));
        const DoubleArray& knots = h.first<DoubleArray>();
        const std::size_t wantKnots = static_cast<std::size_t>(count + degree - 1);
        if (knots.size() != wantKnots) {
            fail("has " + std::to_string(knots.size()) + " knots; " + std::to_string(count) +
                 " cvs of degree " + std::to_string(degree) + " need " + std::to_string(wantKnots));
        }
        for (std::size_t i = 1; i < knots.size(); ++i) {
            if (knots[i] < knots[i - 1]) failAt(i, "knots must not decrease");
        }
        if (knots[static_cast<std::size_t>(degree - 1)] >=
            knots[static_cast<std::size_t>(count - 1)]) {
            fail("the knot domain is empty");
        }
    }
}

void Loader::checkCurve(const LoadedNode& loaded) {
    const Held degreeHeld = held(loaded.node, "degree"), knotsHeld = held(loaded.node, "knots");
    if (degreeHeld.keyed || knotsHeld.keyed) {
        Place p(*this, degreeHeld.keyed ? "attribute \"degree\"" : "attribute \"knots\"");
        fail("cannot be keyed: the curve's layout is fixed");
    }
    const int degree = degreeHeld.first<int>();
    if (degree < 1) {
        Place p(*this, "attribute \"degree\"");
        fail("must be at least 1, got " + std::to_string(degree));
    }
    const Held cvs = held(loaded.node, "cvs");
    const std::size_t count = cvs.first<PointArray>().size();
    for (std::size_t k = 0; k < cvs.values.size(); ++k) {
        const auto* points = std::get_if<PointArray>(cvs.values[k]);
        Place p(*this, "attribute \"cvs\"");
        std::optional<Place> key;
        if (cvs.keyed) key.emplace(*this, "key " + std::to_string(k));
        if (!points || points->size() < static_cast<std::size_t>(degree) + 1) {
            fail("a degree " + std::to_string(degree) + " curve needs at least " +
                 std::to_string(degree + 1) + " cvs, got " +
                 std::to_string(points ? points->size() : 0));
        }
        for (std::size_t i = 0; i < points->size(); ++i) {
            if ((*points)[i].w <= 0) failAt(i, "weight must be greater than 0");
        }
    }
    Place p(*this, "attribute \"knots\"");
    const DoubleArray& knots = knotsHeld.first<DoubleArray>();
    const std::size_t want = count + static_cast<std::size_t>(degree) - 1;
    if (knots.size() != want) {
        fail("has " + std::to_string(knots.size()) + " knots; " + std::to_string(count) +
             " cvs of degree " + std::to_string(degree) + " need " + std::to_string(want));
    }
    for (std::size_t i = 1; i < knots.size(); ++i) {
        if (knots[i] < knots[i - 1]) failAt(i, "knots must not decrease");
    }
}

void Loader::readConnections(const Json& connections) {
    Place place(*this, "connections");
    if (!connections.is_array()) fail("expected an array of [source, destination] pairs");
    for (std::size_t i = 0; i < connections.size(); ++i) {
        const Json& c = connections[i];
        if (!c.is_array() || c.size() != 2 || !c[0].is_string() || !c[1].is_string()) {
            failAt(i, "expected [\"node.attribute\", \"node.attribute\"]");
        }
        Place p(*this, "connection " + std::to_string(i) + " (" + c[0].get<std::string>() + " -> " +
                           c[1].get<std::string>() + ")");
        Node ends[2];
        std::string attributes[2];
        for (int e = 0; e < 2; ++e) {
            const std::string plug = c[e].get<std::string>();
            const std::size_t bar = plug.rfind('|');
            const std::size_t dot = plug.find('.', bar == std::string::npos ? 0 : bar);
            if (dot == std::string::npos || dot == 0 || dot + 1 == plug.size()) {
                fail(inQuotes(plug) + " is not of the form node.attribute");
            }
            const std::string nodeName = plug.substr(0, dot);
            attributes[e] = plug.substr(dot + 1);
            ends[e] = resolveNode(nodeName);
            if (ends[e].isNull()) fail("no node " + inQuotes(nodeName));
            std::string base = attributes[e].substr(0, attributes[e].find('['));
            if (const auto bracket = attributes[e].find('['); bracket != std::string::npos) {
                const std::string index = attributes[e].substr(bracket + 1);
                if (index.size() < 2 || index.back() != ']' ||
                    index.find_first_not_of("0123456789") != index.size() - 1) {
                    fail(inQuotes(plug) + ": an element index must be [n] with n >= 0");
                }
            }
            if (base.find('.') != std::string::npos) base = base.substr(base.rfind('.') + 1);
            if (!DependNodeFn(ends[e]).hasAttribute(String(base))) {
                fail("node " + inQuotes(nodeName) + " has no attribute " + inQuotes(base));
            }
        }
        try {
            scene_.connect(ends[0], String(attributes[0]), ends[1], String(attributes[1]));
        } catch (const SceneError& e) {
            fail(e.message);
        }
    }
}

void Loader::readSets(const Json& sets) {
    Place place(*this, "sets");
    if (!sets.is_object()) fail("expected an object of set names and member lists");
    for (const auto& [name, members] : sets.items()) {
        Place p(*this, "set " + inQuotes(name));
        const Node set = resolveNode(name);
        if (set.isNull()) fail("no node " + inQuotes(name));
        if (!set.hasFn(Fn::Set)) fail("is not a set (shadingEngine or objectSet)");
        if (!members.is_array()) fail("expected an array of node names or |paths");
        for (std::size_t i = 0; i < members.size(); ++i) {
            Place pm(*this, "member " + std::to_string(i));
            // {"node": "|a|b"}: the whole node found by a path, not just that instance.
            const bool whole = members[i].is_object();
            if (whole) checkKeys(members[i], {"node"});
            const Json& ref =
                whole && members[i].contains("node") ? members[i]["node"] : members[i];
            if (!ref.is_string() || ref.get<std::string>().empty()) {
                fail("expected a node name, a |path or {\"node\": name or |path}");
            }
            const std::string member = ref.get<std::string>();
            try {
                if (member[0] == '|' && !whole) {
                    const auto path = resolvePath(member);
                    if (!path) fail("no DAG path " + inQuotes(member));
                    scene_.addMember(set, *path);
                } else {
                    const Node node = resolveNode(member);
                    if (node.isNull()) fail("no node " + inQuotes(member));
                    scene_.addMember(set, node);
                }
            } catch (const SceneError& e) {
                fail(e.message);
            }
        }
    }
}

// The camera a path or name stands for: a camera shape, or the first camera under a transform.
std::optional<DagPath> cameraPath(const DagPath& path) {
    if (path.node().hasFn(Fn::Camera)) return path;
    if (!path.node().hasFn(Fn::Transform)) return std::nullopt;
    DagNodeFn fn(path.node());
    for (unsigned i = 0; i < fn.childCount(); ++i) {
        if (fn.child(i).hasFn(Fn::Camera)) {
            DagPath child = path;
            if (ok(child.push(fn.child(i)))) return child;
        }
    }
    return std::nullopt;
}

// The first camera in depth-first order from the world, with the path it was reached by.
std::optional<DagPath> firstCamera(const Scene& scene) {
    // Depth first without recursion: a deep hierarchy must not exhaust the stack.
    struct Frame {
        NodeData* node;
        std::size_t next;
    };
    std::vector<Frame> stack{{scene.world().data(), 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.node->children.size()) {
            stack.pop_back();
            continue;
        }
        NodeData* child = top.node->children[top.next++];
        if (child->hasFn(Fn::Camera)) {
            std::vector<NodeData*> nodes;
            for (std::size_t i = 1; i < stack.size(); ++i) nodes.push_back(stack[i].node);
            nodes.push_back(child);
            return DagPathAccess::make(std::move(nodes));
        }
        stack.push_back({child, 0});
    }
    return std::nullopt;
}

void Loader::resolveActiveCamera() {
    if (!activeCamera_) {
        if (auto camera = firstCamera(scene_)) scene_.setActiveCamera(*camera);
        return;
    }
    Place p(*this, "settings");
    Place pc(*this, "activeCamera");
    const std::string& name = *activeCamera_;
    std::optional<DagPath> path;
    if (name[0] == '|') {
        path = resolvePath(name);
        if (!path) fail("no DAG path " + inQuotes(name));
    } else {
        const Node node = resolveNode(name);
        if (node.isNull()) fail("no node " + inQuotes(name));
        if (!node.hasFn(Fn::DagNode)) fail(inQuotes(name) + " is not a camera");
        DagPath first;
        if (!ok(DagNodeFn(node).getPath(first))) fail(inQuotes(name) + " is not in the DAG");
        path = first;
    }
    auto camera = cameraPath(*path);
    if (!camera) fail(inQuotes(name) + " is not a camera or a transform with a camera under it");
    scene_.setActiveCamera(*camera);
}

void Loader::load(const Json& doc) {
    if (!doc.is_object()) fail(std::string("expected a JSON object, got ") + jsonKind(doc));
    checkKeys(doc, {"format", "version", "settings", "nodes", "connections", "sets"});
    if (!doc.contains("format") || doc["format"] != FormatName) {
        fail(std::string("not an orvane scene file (\"format\" must be \"") + FormatName + "\"" +
             (doc.contains("format") ? ", got " + doc["format"].dump() : "") + ")");
    }
    if (!doc.contains("version") || !doc["version"].is_number_integer() ||
        doc["version"].get<std::int64_t>() != FormatVersion) {
        fail("unsupported version " +
             (doc.contains("version") ? doc["version"].dump() : std::string("(none)")) +
             "; this host reads version " + std::to_string(FormatVersion));
    }
    scene_.setTimeUnit(unit_);
    if (doc.contains("settings")) readSettings(doc["settings"]);
    if (doc.contains("nodes")) readNodes(doc["nodes"]);
    if (doc.contains("connections")) readConnections(doc["connections"]);
    if (doc.contains("sets")) readSets(doc["sets"]);
    scene_.completeDefaults();
    resolveActiveCamera();
}

}  // namespace

namespace {

// Command-line text as JSON for an attribute of `type`: bare words for booleans, lists of numbers
// separated by blanks or commas for triples and arrays, anything else read as JSON.
Json textAsJson(const std::string& text, AttrType type) {
    if (type == AttrType::String) return text;
    if (type == AttrType::Bool) {
        std::string word = text;
        std::transform(word.begin(), word.end(), word.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (word == "true" || word == "1" || word == "yes" || word == "on") return true;
        if (word == "false" || word == "0" || word == "no" || word == "off") return false;
        return text;
    }
    // One number, or the mark of one too large, as the scene reader would see it.
    auto word = [](const std::string& w, Json& out) {
        JsonReader r(out);
        if (Json::sax_parse(w, &r)) return out.is_number();
        if (r.overflow().empty() || r.overflow().size() != w.size()) return false;
        out = std::string(OverflowMark) + w;
        return true;
    };
    Json j;
    JsonReader reader(j);
    const bool parsed = Json::sax_parse(text, &reader);
    const bool wantsArray =
        type != AttrType::Int && type != AttrType::Double && type != AttrType::Time;
    if (parsed && (j.is_array() || !wantsArray)) return j;
    if (wantsArray) {
        std::string list = text;
        std::replace(list.begin(), list.end(), ',', ' ');
        std::istringstream words(list);
        Json numbers = Json::array();
        for (std::string w; words >> w;) {
            Json n;
            if (!word(w, n)) return text;
            numbers.push_back(n);
        }
        return numbers;
    }
    Json n;
    return word(text, n) ? n : Json(text);
}

}  // namespace

bool setAttributeFromText(Scene& scene, const std::string& target, const std::string& text,
                          std::string& error) {
    const std::size_t bar = target.rfind('|');
    const std::size_t dot = target.find('.', bar == std::string::npos ? 0 : bar);
    if (dot == std::string::npos || dot == 0 || dot + 1 == target.size()) {
        error = "\"" + target + "\" is not of the form node.attribute";
        return false;
    }
    const std::string nodeName = target.substr(0, dot), attribute = target.substr(dot + 1);
    const Node node = scene.findNode(String(nodeName));
    if (node.isNull()) {
        error = "no node \"" + nodeName + "\"";
        return false;
    }
    const AttributeData* declared = node.data()->findAttribute(attribute);
    if (!declared) {
        error = "node \"" + nodeName + "\" has no attribute \"" + attribute + "\"";
        return false;
    }
    try {
        Loader parser(scene, "attribute \"" + target + "\"");
        scene.set(node, String(attribute),
                  parser.valueOf(textAsJson(text, declared->type), declared->type));
    } catch (const LoadFailure& e) {
        error = e.message;
        return false;
    } catch (const SceneError& e) {
        error = e.message;
        return false;
    }
    return true;
}

void Scene::swap(Scene& other) noexcept { impl_.swap(other.impl_); }

bool loadSceneFromText(Scene& scene, const std::string& text, const std::string& sourceName,
                       std::string& error) {
    if (const std::size_t at = nestingTooDeepAt(text); at != std::string::npos) {
        const auto [line, column] = lineAndColumn(text, at);
        error = sourceName + ": line " + std::to_string(line) + ", column " +
                std::to_string(column) + ": invalid JSON: nested deeper than " +
                std::to_string(MaxNesting) + " levels";
        return false;
    }
    Json doc;
    std::string marked;
    const std::string* source = &text;
    for (;;) {
        JsonReader reader(doc);
        if (Json::sax_parse(*source, &reader)) break;
        const std::string& token = reader.overflow();
        const std::size_t end = reader.position();
        if (!token.empty() && end >= token.size() &&
            source->compare(end - token.size(), token.size(), token) == 0) {
            if (source != &marked) marked = text;
            marked.replace(end - token.size(), token.size(),
                           "\"\\u0001" + std::string(OverflowMark.substr(1)) + token + "\"");
            source = &marked;
            doc = Json();
            continue;
        }
        const auto [line, column] = lineAndColumn(*source, reader.position());
        error = sourceName + ": line " + std::to_string(line) + ", column " +
                std::to_string(column) + ": invalid JSON: " + reader.reason();
        return false;
    }
    Scene fresh;
    try {
        Loader(fresh, sourceName).load(doc);
    } catch (const LoadFailure& e) {
        error = e.message;
        return false;
    } catch (const SceneError& e) {
        error = sourceName + ": " + e.message;
        return false;
    }
    // The observer and the list of written files belong to the session, not to the scene content.
    std::swap(fresh.impl().observer, scene.impl().observer);
    std::swap(fresh.impl().filesWritten, scene.impl().filesWritten);
    scene.swap(fresh);
    return true;
}

bool loadScene(Scene& scene, const std::string& fileName, std::string& error) {
    std::error_code ec;
    if (std::filesystem::is_directory(fileName, ec)) {
        error = fileName + ": is a directory, not a scene file";
        return false;
    }
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        error = fileName + ": cannot open: " + std::strerror(errno);
        return false;
    }
    // One string of the file's size: a string stream would hold the text twice, and up to twice
    // more while it grows, all through the parse.
    std::string text;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0 && in) {
        text.resize(static_cast<std::size_t>(size));
        in.read(text.data(), size);
        text.resize(static_cast<std::size_t>(in.gcount()));
    } else {
        // Not seekable (a pipe): read it as it comes.
        in.clear();
        std::ostringstream stream;
        stream << in.rdbuf();
        text = std::move(stream).str();
    }
    if (in.bad()) {
        error = fileName + ": cannot read: " + std::strerror(errno);
        return false;
    }
    return loadSceneFromText(scene, text, fileName, error);
}

}  // namespace orvane

namespace orvane {

namespace {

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

Json valueJson(const Value& value, TimeUnit unit) {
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
    if (!j.is_structured() || plainList || j.empty()) {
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

Json attributesJson(const Scene::Impl& impl, NodeData* node) {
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
                Json key = Json::array({numberJson(k.frame), valueJson(k.value, impl.unit)});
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
            j = valueJson(*state->value, impl.unit);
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
std::string sceneText(const Scene& scene, std::vector<std::string>& problems) {
    const Scene::Impl& impl = scene.impl();
    Json doc = {{"format", FormatName}, {"version", FormatVersion}};
    Json settings = {
        {"timeUnit", timeUnitName(impl.unit)},
        {"playbackRange", {numberJson(impl.playbackStart), numberJson(impl.playbackEnd)}},
        {"currentTime", numberJson(impl.currentFrame())}};
    if (impl.activeCamera.isValid() && !impl.activeCamera.nodes().empty()) {
        const std::string camera = pathText(impl.activeCamera.nodes());
        const auto found = findNodes(impl, camera);
        if (found.empty() || found.front() != impl.activeCamera.nodes().back()) {
            problems.push_back("the active camera's path \"" + camera +
                               "\" names another node first, so it would not be found again");
        }
        settings["activeCamera"] = camera;
    }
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
        Json attributes = attributesJson(impl, node);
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
    std::string out;
    writeJson(out, doc, 0);
    return out + "\n";
}

}  // namespace

std::string sceneToText(const Scene& scene) {
    std::vector<std::string> problems;
    return sceneText(scene, problems);
}

bool saveScene(const Scene& scene, const std::string& fileName, std::string& error) {
    std::vector<std::string> problems;
    const std::string text = sceneText(scene, problems);
    if (!problems.empty()) {
        error = fileName + ": cannot save: " + problems.front();
        return false;
    }
    // Written beside the target and renamed over it, so a failed save leaves the old file whole.
    const std::string temporary = fileName + ".saving";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = fileName + ": cannot write: " + std::strerror(errno);
            return false;
        }
        out << text;
        out.flush();
        if (!out) {
            error = fileName + ": cannot write: " + std::strerror(errno);
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), fileName.c_str()) != 0) {
        error = fileName + ": cannot write: " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace orvane
