// The scene reader's shared pieces: the loader that turns a checked JSON document into a scene,
// the failure it throws, and the JSON parsing its messages and typed text use. Internal to the
// scene-file library (scene_reader.cpp, scene_checks.cpp, attribute_text.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/json_text.h"
#include "host/limits.h"
#include "host/scene.h"
#include "host/scene_buffers.h"

namespace orvane::sceneload {

using Json = nlohmann::ordered_json;
using jsontext::ElementRun;
using jsontext::Elements;
using jsontext::Kind;
using jsontext::Number;
using jsontext::Ref;

struct LoadFailure {
    std::string message;
};

// Quoted text is cut: a bad token of megabytes must not make a message of megabytes.
std::string inQuotes(const std::string& text);

// A number too large for a double is kept as a string carrying this mark when nlohmann-json
// parses text (command-line values, messages), so that it fails where it is used.
constexpr std::string_view OverflowMark = "\x01orvane number out of range: ";

// Scene files nest a dozen levels or so. Far deeper text is refused: messages quote values
// through functions that recurse once per level.
constexpr int MaxNesting = 512;

// Parses JSON through nlohmann-json's SAX interface so that every syntax error, including
// numbers too large for a double, comes back with its byte position. With `keep` null nothing is
// built: that is how the messages of text that failed the check are made.
class JsonReader : public nlohmann::json_sax<Json> {
  public:
    explicit JsonReader(Json* result) : dom_(result ? *result : scratch_, false), keep_(result) {}
    bool null() override { return !keep_ || dom_.null(); }
    bool boolean(bool v) override { return !keep_ || dom_.boolean(v); }
    bool number_integer(number_integer_t v) override { return !keep_ || dom_.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) override { return !keep_ || dom_.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& s) override {
        return !keep_ || dom_.number_float(v, s);
    }
    bool string(string_t& v) override { return !keep_ || dom_.string(v); }
    bool binary(binary_t& v) override { return !keep_ || dom_.binary(v); }
    bool start_object(std::size_t n) override { return !keep_ || dom_.start_object(n); }
    bool key(string_t& v) override { return !keep_ || dom_.key(v); }
    bool end_object() override { return !keep_ || dom_.end_object(); }
    bool start_array(std::size_t n) override { return !keep_ || dom_.start_array(n); }
    bool end_array() override { return !keep_ || dom_.end_array(); }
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
    Json scratch_;
    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    bool keep_;
    std::size_t position_ = 0;
    std::string reason_;
    std::string overflow_;
};

// What the loader remembers of a node it made, for the checks after every node exists.
struct LoadedNode {
    Node node;
    std::string type;
    std::string name;
    int index = 0;
};

// An open buffer file of the scene.
struct BufferFile {
    int fd = -1;
    std::uint64_t size = 0;
};

class Loader {
  public:
    Loader(Scene& scene, std::string sourceName, std::filesystem::path bufferDir = {})
        : scene_(scene),
          source_(std::move(sourceName)),
          bufferDir_(std::move(bufferDir)),
          unit_(scene.timeUnit()) {}
    ~Loader() {
        for (auto& [name, file] : buffers_)
            if (file.fd >= 0) ::close(file.fd);
    }
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    void load(const Ref& doc);
    // Text held while the scene is built, counted with its arrays against the memory limit.
    void accountText(std::size_t bytes) { arrayBytes_ += static_cast<double>(bytes); }
    // A value of an attribute type from JSON, failing with this loader's message prefix.
    Value valueOf(const Ref& j, AttrType type) { return convert(j, type); }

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
        message += what;
        // Every quoted piece is cut already; this bounds what a message of many places adds up to.
        throw LoadFailure{quoteCut(message, 2000)};
    }
    [[noreturn]] void failAt(std::size_t index, const std::string& what) {
        Place p(*this, "index " + std::to_string(index));
        fail(what);
    }

    void checkKeys(const Ref& object, std::initializer_list<const char*> known);
    void readSettings(const Ref& settings);
    void readNodes(const Ref& nodes);
    void createNode(std::size_t index, const Ref& desc, Node firstParent);
    void applyPrimitive(LoadedNode& loaded, const Ref& primitive);
    void readAttributes(LoadedNode& loaded, const Ref& attributes);
    void readAttribute(LoadedNode& loaded, const std::string& name, const Ref& value);
    void readTrims(LoadedNode& loaded, const Ref& trims);
    void checkShape(const LoadedNode& loaded);
    void checkCamera(const LoadedNode& loaded);
    void checkMesh(const LoadedNode& loaded);
    void checkSurface(const LoadedNode& loaded);
    void checkCurve(const LoadedNode& loaded);
    void readConnections(const Ref& connections);
    void readSets(const Ref& sets);
    void resolveActiveCamera();

    void setValue(LoadedNode& loaded, const std::string& name, Value value);

    Node resolveNode(const std::string& nameOrPath) const;
    std::optional<DagPath> resolvePath(const std::string& path) const;

    // Adds an array's bytes to what the scene holds, refusing them above the memory limit.
    void account(std::uint64_t count, std::size_t elementBytes);

    void rejectOverflow(const Ref& j, const Number& n);
    double number(const Ref& j, const Number& n);
    double number(const Ref& j) { return number(j, j.number()); }
    double finiteNumber(const Ref& j, const Number& n);
    double finiteNumber(const Ref& j) { return finiteNumber(j, j.number()); }
    int integer(const Ref& j);
    float floatNumber(const Ref& j);
    Double3 triple(const Ref& j);
    Point point(const Ref& j, bool allowWeight);
    FloatVector vector(const Ref& j);
    Value convert(const Ref& j, AttrType type);
    AttrType inferType(const Ref& j);
    std::vector<Keyframe> readKeys(const Ref& keys, AttrType type);

    static bool isBufferRef(const Ref& j);
    buffers::Storage bufferStorage(const Ref& j);
    Value readBuffer(const Ref& j, AttrType type);

    Scene& scene_;
    std::string source_;
    std::filesystem::path bufferDir_;
    std::vector<PlaceEntry> places_;
    TimeUnit unit_ = TimeUnit::Film;
    std::vector<LoadedNode> loaded_;
    std::optional<std::string> activeCamera_;
    std::map<std::string, BufferFile> buffers_;
    double arrayBytes_ = 0;  // of every array read so far
    Limit memory_ = memoryLimit();
};

}  // namespace orvane::sceneload
